#pragma once

#include "base/translation.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace corvana {

class Preferences;

// The localisation facility: the six supported locales, the start-up choice and live
// switching (saved under "locale" as language_COUNTRY).
class Localization : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)
public:
    static inline const QString kTranslationsDir = QStringLiteral(":/assets/translations");
    static inline const QString kFallbackLocale = QStringLiteral("zh-CN");

    Localization(Preferences &prefs, QObject *parent = nullptr);

    static QStringList supportedLocales();
    // The supported locale for a requested one ("zh_TW", "en-US", "fr" …), by language and
    // country, then by language alone, else zh-CN.
    static QString matchLocale(const QString &requested);

    // Chooses the saved locale, else the system locale, and installs its translator.
    void init(const QString &systemLocale = QLocale::system().name());

    [[nodiscard]] QString locale() const { return m_locale; }
    [[nodiscard]] const JsonTranslator &translator() const { return m_translator; }
    [[nodiscard]] QString text(const QString &key) const { return m_translator.text(key); }

    // Switches the language and saves the choice.
    Q_INVOKABLE void setLocale(const QString &locale);

signals:
    void localeChanged();

private:
    void apply(const QString &locale);

    Preferences &m_prefs;
    JsonTranslator m_translator;
    QString m_locale;
    bool m_installed = false;
};

} // namespace corvana
