#pragma once

#include "platform/autostart.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

class Preferences;

// The switches of the client's life with the desktop session: start at login (the desktop's
// autostart entry is the truth, not a preference), start hidden in the tray when started so,
// and keep the system proxy against other programs. One per client run.
class SessionSettingsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the application")
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY startAtLoginChanged)
    Q_PROPERTY(bool startHidden READ startHidden NOTIFY startHiddenChanged)
    Q_PROPERTY(bool keepSystemProxy READ keepSystemProxy NOTIFY keepSystemProxyChanged)
public:
    // executable: what the autostart entry starts.
    SessionSettingsState(Preferences &prefs, Autostart autostart, QString executable, QObject *parent = nullptr);

    [[nodiscard]] bool startAtLogin() const { return m_autostart.isEnabled(); }
    // On unless the user switched it off: a client that starts with the session stays out of the way.
    [[nodiscard]] bool startHidden() const;
    [[nodiscard]] bool keepSystemProxy() const;

    Q_INVOKABLE void setStartAtLogin(bool on);
    Q_INVOKABLE void setStartHidden(bool on);
    Q_INVOKABLE void setKeepSystemProxy(bool on);

    // Whether a run with these arguments shows only the tray.
    [[nodiscard]] bool startsHidden(const QStringList &arguments) const
    {
        return Autostart::startedBySession(arguments) && startHidden();
    }

signals:
    void startAtLoginChanged();
    void startHiddenChanged();
    void keepSystemProxyChanged();
    // kind is an AppToast::Kind.
    void showMessage(int kind, const QString &text);

private:
    Preferences &m_prefs;
    Autostart m_autostart;
    QString m_executable;
};

} // namespace corvana
