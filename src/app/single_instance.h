#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace corvana {

// Keeps the client to one running instance per user. A second launch must not touch the
// core or the system proxy (the start-up sequence stops any core it finds and clears the
// proxy), so it finds the first instance over a local socket, asks it to bring its window
// forward and leaves.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // A name of this user's own: two users on one machine each run their client. On Unix a
    // socket path in a folder only this user can enter (XDG_RUNTIME_DIR, else a 0700 folder
    // of theirs in the temp folder); a listener of another user is never taken for ours.
    static QString defaultServerName();

    // True when this process is now the instance (it listens for later launches); false
    // when another instance answered and has been asked to show its window.
    bool claim(int timeoutMs = 2000);

    [[nodiscard]] const QString &serverName() const { return m_name; }

signals:
    // A later launch asked for the window.
    void activationRequested();

private:
    bool notifyRunning(int timeoutMs);
    void onConnection();

    QString m_name;
    QLocalServer m_server;
};

} // namespace corvana
