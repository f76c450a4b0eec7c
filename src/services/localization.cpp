#include "services/localization.h"

#include "base/preference_keys.h"
#include "base/preferences.h"

#include <QCoreApplication>

namespace corvana {

Localization::Localization(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{ }

QStringList Localization::supportedLocales()
{
    return {QStringLiteral("zh-CN"), QStringLiteral("zh-HK"), QStringLiteral("en"), QStringLiteral("ja"),
        QStringLiteral("ko"), QStringLiteral("vi")};
}

QString Localization::matchLocale(const QString &requested)
{
    QString normalized = requested;
    normalized.replace(QLatin1Char('_'), QLatin1Char('-'));
    // Drop an encoding or script suffix such as "zh-CN.UTF-8".
    normalized = normalized.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QStringList parts = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString language = parts.value(0).toLower();
    // The country is the last two-letter or three-digit part (zh-Hant-TW has a script).
    QString country;
    for (qsizetype i = parts.size() - 1; i >= 1; --i) {
        if (parts[i].size() == 2 || parts[i].size() == 3) {
            country = parts[i].toUpper();
            break;
        }
    }

    const QStringList supported = supportedLocales();
    for (const auto &candidate : supported) {
        const QString candLang = candidate.section(QLatin1Char('-'), 0, 0);
        const QString candCountry = candidate.section(QLatin1Char('-'), 1, 1);
        if (candLang == language && (candCountry.isEmpty() || candCountry == country))
            return candidate;
    }
    for (const auto &candidate : supported) {
        if (candidate.section(QLatin1Char('-'), 0, 0) == language)
            return candidate;
    }
    return kFallbackLocale;
}

void Localization::init(const QString &systemLocale)
{
    const QString saved = m_prefs.settings().value(pref_key::kLocale).toString();
    apply(matchLocale(saved.isEmpty() ? systemLocale : saved));
}

void Localization::setLocale(const QString &locale)
{
    const QString chosen = matchLocale(locale);
    QString stored = chosen;
    m_prefs.settings().setValue(pref_key::kLocale, stored.replace(QLatin1Char('-'), QLatin1Char('_')));
    m_prefs.settings().sync();
    if (chosen != m_locale)
        apply(chosen);
}

void Localization::apply(const QString &locale)
{
    m_locale = locale;
    m_translator.loadLocale(kTranslationsDir, locale, kFallbackLocale);
    if (auto *app = QCoreApplication::instance()) {
        // Reinstalling makes Qt send LanguageChange, which QQmlEngine::retranslate() follows.
        if (m_installed)
            app->removeTranslator(&m_translator);
        m_installed = app->installTranslator(&m_translator);
    }
    setActiveTranslator(&m_translator);
    emit localeChanged();
}

} // namespace corvana
