#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// One line of a feature list description.
struct RichContentFeature
{
    Q_GADGET
    QML_VALUE_TYPE(richContentFeature)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool supported MEMBER supported CONSTANT)
public:
    QString text;
    bool supported = false;

    friend bool operator==(const RichContentFeature &, const RichContentFeature &) = default;
};

// One line of a Markdown description.
struct RichContentLine
{
    Q_GADGET
    QML_VALUE_TYPE(richContentLine)
    // "gap", "heading", "bullet" or "text".
    Q_PROPERTY(QString type MEMBER type CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
public:
    QString type;
    QString text;

    friend bool operator==(const RichContentLine &, const RichContentLine &) = default;
};

// What RichContent.qml lays out for a description text.
struct RichContentView
{
    Q_GADGET
    QML_VALUE_TYPE(richContentView)
    // "empty", "features", "html", "markdown" or "plain".
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QList<corvana::RichContentFeature> features MEMBER features CONSTANT)
    Q_PROPERTY(QList<corvana::RichContentLine> lines MEMBER lines CONSTANT)
    // The HTML or plain text to show.
    Q_PROPERTY(QString text MEMBER text CONSTANT)
public:
    QString kind;
    QList<RichContentFeature> features;
    QList<RichContentLine> lines;
    QString text;

    friend bool operator==(const RichContentView &, const RichContentView &) = default;
};

// The rendering RichContent.qml lays out for a description text.
class RichContentParser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(corvana::RichContentView content READ content NOTIFY contentChanged)
public:
    using QObject::QObject;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] RichContentView content() const { return m_content; }

    [[nodiscard]] static RichContentView contentOf(const QString &text);

signals:
    void textChanged();
    void contentChanged();

private:
    QString m_text;
    RichContentView m_content = contentOf(QString());
};

} // namespace corvana
