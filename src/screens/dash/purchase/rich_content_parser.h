#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// The rendering RichContent.qml lays out for a description text.
class RichContentParser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // kind ("empty", "features", "html", "markdown", "plain"), features [{text, supported}],
    // lines [{type: "gap"/"heading"/"bullet"/"text", text}], text.
    Q_PROPERTY(QVariantMap content READ content NOTIFY changed)
public:
    using QObject::QObject;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QVariantMap content() const { return m_content; }

    [[nodiscard]] static QVariantMap contentOf(const QString &text);

signals:
    void changed();

private:
    QString m_text;
    QVariantMap m_content = contentOf(QString());
};

} // namespace corvana
