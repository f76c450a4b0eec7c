#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvana {

class SingboxService;
class SystemProxyKeeper;

struct ProxyGuardTimings
{
    // How often the desktop's setting is read while ours is on.
    int pollMs = 2000;
};

// While the system proxy points at the core, notices another program pointing it elsewhere.
// With "keep the system proxy" on it points it back at once; otherwise it reports the
// take-over once, and restore() does it on the user's word. Pointing back goes through the
// keeper, which keeps the user's own setting (not ours, not the other program's) to give back
// at the end.
class ProxyGuard : public QObject
{
    Q_OBJECT
public:
    ProxyGuard(SingboxService &service, SystemProxyKeeper &proxy, std::function<bool()> keepSetting,
        ProxyGuardTimings timings = {}, QObject *parent = nullptr);
    ~ProxyGuard() override;

    // Starts reading the setting; also on a platform hint that it changed (a file watch).
    void start();
    void stop();
    // Reads the setting now rather than at the next tick.
    void checkNow();
    // Points the desktop at the core again (the one-click answer to a take-over).
    Q_INVOKABLE void restore();
    QCoro::Task<bool> restoreTask();

    // The last reading found the setting taken over and it is not ours again yet.
    [[nodiscard]] bool takenOver() const { return m_takenOver; }
    // A reading of the setting is under way (it outlives stop(); the keeper it reads through
    // must outlive it too).
    [[nodiscard]] bool checking() const { return m_checking; }

signals:
    // Another program pointed the setting elsewhere and it was left so; text is translated.
    void proxyTakenOver(const QString &text);
    // The setting points at the core again after a take-over.
    void proxyRestored(bool automatically);

private:
    QCoro::Task<> check();

    SingboxService &m_service;
    SystemProxyKeeper &m_proxy;
    std::function<bool()> m_keepSetting;
    QTimer m_timer;
    bool m_checking = false;
    bool m_takenOver = false;
};

} // namespace corvana
