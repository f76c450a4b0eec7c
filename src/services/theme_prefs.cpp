#include "services/theme_prefs.h"

#include "base/preference_keys.h"
#include "base/preferences.h"

namespace corvana {

ThemePrefs::ThemePrefs(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{ }

ThemePrefs::Mode ThemePrefs::parse(const QString &stored)
{
    if (stored == QStringLiteral("light"))
        return Light;
    if (stored == QStringLiteral("dark"))
        return Dark;
    return System;
}

QString ThemePrefs::toText(Mode mode)
{
    switch (mode) {
    case Light:
        return QStringLiteral("light");
    case Dark:
        return QStringLiteral("dark");
    case System:
        break;
    }
    return QStringLiteral("system");
}

QCoro::Task<> ThemePrefs::load()
{
    const Mode mode = parse(m_prefs.settings().value(pref_key::kThemeMode).toString());
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged();
    }
    co_return;
}

void ThemePrefs::set(Mode mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged();
    }
    m_prefs.settings().setValue(pref_key::kThemeMode, toText(mode));
    m_prefs.settings().sync();
}

} // namespace corvana
