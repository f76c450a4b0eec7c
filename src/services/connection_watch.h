#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>

class QDBusConnection;

namespace corvana {

class SingboxService;
class SystemProxy;

struct ConnectionWatchTimings
{
    // After a wake-up the network interfaces come up late; checking at once would find the
    // core unreachable for no lasting reason.
    int resumeDelayMs = 4000;
    // A link that flaps settles for this long before anything is checked.
    int networkSettleMs = 3000;
    // The core's control API must answer within this time.
    int controlTimeoutMs = 2000;
};

// Brings the connection back by itself after the machine slept or its network changed: the
// proxy port may still answer while the core behind it hangs, the TUN device may be gone, or
// the desktop may no longer point at us. Nothing is torn down before sleep.
class ConnectionWatch : public QObject
{
    Q_OBJECT
public:
    struct Probes
    {
        // Whether the device of a running TUN core is still there; empty: an interface that
        // holds the TUN inbound's address.
        std::function<bool()> tunDevicePresent;
        // Tests the current node again once the checks are done (the home tab's latency).
        std::function<void()> retestNode;
    };

    // The TUN inbound's own address, as the configuration document writes it.
    static inline const QString kTunAddress = QStringLiteral("172.19.0.1");

    ConnectionWatch(SingboxService &service, SystemProxy &proxy, Probes probes = {},
        ConnectionWatchTimings timings = {}, QObject *parent = nullptr);
    ~ConnectionWatch() override;

    // Follows logind's PrepareForSleep on this bus (the system bus in the client). False
    // when the bus is not connected or refuses the match.
    bool watchSleep(const QDBusConnection &bus);
    // Follows QNetworkInformation's reachability and transport where the platform has a
    // backend; false (and logged) where it has none.
    bool watchNetwork();

    void systemSuspending();
    // The checks run resumeDelayMs later.
    void systemResumed();
    // Connectivity or the default route changed; checks run once the network settled.
    void networkChanged();

    // Whether an interface of this machine holds the TUN inbound's address.
    static bool tunInterfacePresent();

    // The checks themselves, for the reason given in the log.
    QCoro::Task<> runChecks(QString reason);

    [[nodiscard]] const ConnectionWatchTimings &timings() const { return m_timings; }

signals:
    void suspending();
    // The checks ended: whether the core was started again, and whether the desktop's
    // proxy setting had to be pointed at us again.
    void checksFinished(const QString &reason, bool coreRestarted, bool proxyReapplied);
    // The core could not be brought back; text is translated and ready to show.
    void recoveryFailed(const QString &text);

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    QCoro::Task<bool> controlAnswers();

    SingboxService &m_service;
    SystemProxy &m_proxy;
    Probes m_probes;
    ConnectionWatchTimings m_timings;
    QTimer m_resumeTimer;
    QTimer m_settleTimer;
    bool m_checking = false;
    // A request that arrived while checks ran: one more round afterwards, not one per request.
    bool m_again = false;
    QString m_againReason;
};

} // namespace corvana
