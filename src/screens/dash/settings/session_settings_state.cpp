/*
 * Backs the switches for how the client behaves in a desktop session. Start at login is read from
 * and written to the autostart entry, while the other two live in the preferences and are read
 * afresh on each call, so no cached copy can go stale.
 */
#include "screens/dash/settings/session_settings_state.h"

#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "services/toast.h"

#include <QSettings>

namespace corvana {

SessionSettingsState::SessionSettingsState(Preferences &prefs, Autostart autostart, QString executable, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_autostart(std::move(autostart))
    , m_executable(std::move(executable))
{ }

bool SessionSettingsState::startHidden() const
{
    return m_prefs.settings().value(pref_key::kStartHidden, true).toBool();
}

bool SessionSettingsState::keepSystemProxy() const
{
    return m_prefs.settings().value(pref_key::kKeepSystemProxy, false).toBool();
}

void SessionSettingsState::setStartAtLogin(bool on)
{
    if (!m_autostart.setEnabled(on, m_executable))
        emit showMessage(AppToast::Error, trKey(QStringLiteral(QT_TR_NOOP("settings.autostart_failed"))));
    // Emitted after a failure too: the switch then reads isEnabled() again and falls back to the
    // real state.
    emit startAtLoginChanged();
}

void SessionSettingsState::setStartHidden(bool on)
{
    m_prefs.settings().setValue(pref_key::kStartHidden, on);
    emit startHiddenChanged();
}

void SessionSettingsState::setKeepSystemProxy(bool on)
{
    m_prefs.settings().setValue(pref_key::kKeepSystemProxy, on);
    emit keepSystemProxyChanged();
}

} // namespace corvana
