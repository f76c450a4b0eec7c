#pragma once

#include "nodes/node_record.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/config_builder.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvana {

class CoreChannel;
class SingboxBinary;
class SystemProxy;
class TrafficMonitor;

struct SingboxServiceTimings
{
    // How long a started core may take to listen on its control API; one that is still up
    // when this has passed counts as running too. It counts as running as soon as it listens.
    int livenessCheckMs = 1500;
    // The plain configuration is deleted this long after a successful start.
    int plainConfigLifetimeMs = 3000;
    // The operating system's clean-up of a TUN adapter after its core stopped.
    int tunGapMs = 3000;
    // Milliseconds of a monotonic clock, which times the TUN gap; empty: the steady clock.
    std::function<qint64()> clock;
    // Waits out what is left of the TUN gap; empty: a single-shot timer.
    std::function<QCoro::Task<>(int ms)> tunWait;
    // How often a start looks for the control API within livenessCheckMs.
    int livenessPollMs = 25;
};

// Runs the proxy core: picks the local ports, writes the configuration, starts the core
// through the native channel, checks that it stays up, diagnoses and retries a failed start,
// stops it (and any stray copy), restarts it on unchanged ports, and points the system proxy
// at it. One instance per process, owned by the application; tests build their own.
class SingboxService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool tunMode READ tunMode WRITE setTunMode NOTIFY tunModeChanged)
    Q_PROPERTY(int mixedPort READ mixedPort NOTIFY portsChanged)
    // Where other machines reach the proxy while LAN access is on.
    Q_PROPERTY(int lanPort READ lanPort NOTIFY portsChanged)
    Q_PROPERTY(QString controllerAddress READ controllerAddress NOTIFY portsChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    static constexpr int kMixedPortBase = 12450;
    static constexpr int kControllerPortBase = 12440;
    static constexpr int kLanPortBase = 12470;
    static constexpr int kPortProbeCount = 20;

    using Timings = SingboxServiceTimings;

    // What the service reads besides its own state; each has the application's source as
    // default and can be replaced by tests.
    struct Inputs
    {
        // The preference `allow_lan`.
        std::function<bool()> allowLan;
        // The user's enabled routing rules in their JSON form.
        std::function<std::vector<nlohmann::ordered_json>()> customRules;
        // The build setting `show_region_groups`.
        std::function<bool()> showRegionGroups;
        // Key of the encrypted configuration copy: the application's package identifier.
        std::function<QString()> configKey;
        // Ends core processes left over by an earlier run of the client.
        std::function<void(const QString &executablePath)> killStrayProcesses;
        // A fresh control-API secret for each start.
        std::function<QString()> newSecret;
        // The account the LAN inbound asks for. Empty: no inbound for other machines, even
        // with `allow_lan` on (never one without a password).
        std::function<QCoro::Task<InboundUser>()> lanUser;
        // Where the searches for a free mixed and control port begin.
        int mixedPortBase = kMixedPortBase;
        int controllerPortBase = kControllerPortBase;
        int lanPortBase = kLanPortBase;

        static Inputs fromApplication();
    };

    SingboxService(CoreChannel &channel, SingboxBinary &binary, SystemProxy &systemProxy, Inputs inputs,
        Timings timings = Timings(), QObject *parent = nullptr);
    ~SingboxService() override;

    // ---- State read by the home screen, the tray, the settings and the control-API client --

    [[nodiscard]] bool tunMode() const { return m_tunMode; }
    void setTunMode(bool on);
    [[nodiscard]] int mixedPort() const { return m_mixedPort; }
    [[nodiscard]] int lanPort() const { return m_lanPort; }
    [[nodiscard]] QString controllerAddress() const { return m_controllerAddress; }
    [[nodiscard]] ControllerEndpoint endpoint() const { return {m_controllerAddress, m_secret}; }
    // Shared with the home state that handed them over: one copy of the records between both.
    [[nodiscard]] const std::shared_ptr<const NodeList> &currentNodes() const { return m_currentNodes; }
    // The nodes the last document built left out because the core would refuse them.
    [[nodiscard]] const std::vector<LeftOutNode> &leftOutNodes() const { return m_leftOut; }
    // One line for the node list: how many were left out and why ("" when none was).
    [[nodiscard]] QString leftOutSummary() const;
    // A core started by this service runs (or is being brought back after it died).
    [[nodiscard]] bool running() const { return m_running; }
    // Whether the system proxy points at the running core.
    [[nodiscard]] bool systemProxyOn() const { return m_systemProxyOn; }

    SingboxClashApi &clashApi() { return *m_clashApi; }
    TrafficMonitor &trafficMonitor() { return *m_trafficMonitor; }

    // ---- Operations -------------------------------------------------------------------------

    // Builds, writes and starts a configuration for these nodes. Raises a SingboxError whose
    // text is translated and ready to show.
    QCoro::Task<> connectWithNodes(NodeList nodes, bool tunMode, bool reuseCurrentPorts = false);
    // The same, keeping the caller's list instead of a copy of it. Null is an empty list.
    QCoro::Task<> connectWithNodeList(
        std::shared_ptr<const NodeList> nodes, bool tunMode, bool reuseCurrentPorts = false);
    // Writes and starts a ready document.
    QCoro::Task<> startWithConfig(QString configJson);
    QCoro::Task<> stop();
    QCoro::Task<bool> isRunning();
    // Starts again with the current nodes on the current ports (after a settings change);
    // false when there is nothing to restart or the restart failed. Platform errors raise.
    QCoro::Task<bool> restartCore();

    QCoro::Task<> setSystemProxy();
    QCoro::Task<> clearSystemProxy();

    // The application is ending: a core that exits from now on stays down. A Ctrl+C in a
    // terminal or the end of a desktop session signals the core as well as the client, and
    // bringing it back (with the system proxy) would race the clean-up that is under way.
    void beginShutdown() { m_shuttingDown = true; }

    // The first port from base on that can be bound on 127.0.0.1, trying `count` ports and
    // passing over `exclude`; base itself when none can.
    static int findFreePort(int base, int count = kPortProbeCount, int exclude = 0);
    // `preferred` when it can be bound (and is not `exclude`), else findFreePort: a reconnect
    // keeps the port programs were pointed at.
    static int choosePort(int preferred, int base, int count = kPortProbeCount, int exclude = 0);

signals:
    void tunModeChanged();
    void portsChanged();
    void runningChanged();
    void leftOutNodesChanged();
    // The core died and could not be brought back; text is translated and ready to show.
    void coreFailed(const QString &text);
    // The core died and was started again on the same document (the system proxy, when it
    // was on, points at it again).
    void coreRecovered();

private:
    QCoro::Task<> recoverFromExit(int code);
    void setRunning(bool running);
    void removePlainConfig();
    QCoro::Task<> startAndVerify(QString binary, QString plainPath);
    QCoro::Task<> startStep(QString binary, QString plainPath);
    QCoro::Task<bool> waitUntilUp();
    QCoro::Task<> waitForTunCleanup();
    QString buildDocument(
        const NodeList &nodes, int mixedPort, int controllerPort, const std::optional<InboundUser> &lanUser);
    // The LAN inbound's account when LAN access is on and a source is set.
    QCoro::Task<std::optional<InboundUser>> lanAccount();
    void setPorts(int mixedPort, int controllerPort);
    int controllerPort() const;
    void clearCacheFiles();
    QString configKey();

    CoreChannel &m_channel;
    SingboxBinary &m_binary;
    SystemProxy &m_systemProxy;
    Inputs m_inputs;
    Timings m_timings;
    std::unique_ptr<SingboxClashApi> m_clashApi;
    std::unique_ptr<TrafficMonitor> m_trafficMonitor;

    bool m_tunMode = false;
    bool m_runningTun = false;
    // On the timings' clock.
    std::optional<qint64> m_lastTunStop;
    qint64 now() const;
    int m_mixedPort = kMixedPortBase;
    int m_lanPort = kLanPortBase;
    // The LAN port was probed for this run of ports; a connect on new ports probes again.
    bool m_lanPortChosen = false;
    // Ports were chosen for an earlier connection; the next one tries them first.
    bool m_portsChosen = false;
    QString m_controllerAddress = QStringLiteral("127.0.0.1:12440");
    QString m_secret;
    std::shared_ptr<const NodeList> m_currentNodes;
    std::vector<LeftOutNode> m_leftOut;
    int m_cleanupGeneration = 0;
    // The document of the last successful start, compressed UTF-8: a core that dies comes back
    // on it unchanged. It is read back only then, and its text runs to megabytes with
    // thousands of nodes.
    QByteArray m_lastDocument;
    bool m_running = false;
    bool m_systemProxyOn = false;
    // Counts set and clear requests: the setting runs them in order, and a set that finishes
    // after a later clear was asked for must not mark the proxy on.
    int m_proxyRequests = 0;
    // Starts under way; an exit while one runs is that start's business.
    int m_starting = 0;
    bool m_recovering = false;
    bool m_shuttingDown = false;
    // Increased by every stop(), so a recovery in flight gives up once the user stopped.
    int m_stopGeneration = 0;
    std::optional<QString> m_configKey;
};

} // namespace corvana
