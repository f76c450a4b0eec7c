#include "services/singbox/singbox_service.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "platform/core_channel.h"
#include "platform/idle_memory.h"
#include "platform/stray_processes.h"
#include "platform/system_proxy.h"
#include "services/crypto_helper.h"
#include "services/singbox/config_builder.h"
#include "services/singbox/controller_http.h"
#include "services/singbox/routing_rule.h"
#include "services/singbox/singbox_binary.h"
#include "services/traffic_monitor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace corvana {

namespace {

const QString kDefaultPackageIdentifier = QStringLiteral("com.corvana.client");
const QStringList kCacheFiles = {QStringLiteral("cache.db"), QStringLiteral("cache.db-journal"),
    QStringLiteral("cache.db.lock"), QStringLiteral("cache.db-wal"), QStringLiteral("cache.db-shm")};
constexpr int kCheckRunLimitMs = 15000;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// From the lines "first" and " second " it gives "second"; blank input gives an empty text, which
// startAndVerify() uses to pass over stderr and look at stdout.
QString lastLine(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    return trimmed.section(QLatin1Char('\n'), -1).trimmed();
}

QString startFailed(const QString &detail)
{
    return trKey(QStringLiteral("singbox.start_failed_detail")).arg(detail);
}

// Platform refusals of an elevated start that no retry can mend, by their translation key.
std::optional<QString> elevationFailureKey(const QString &code)
{
    if (code == QLatin1String("ELEVATION_UNAVAILABLE"))
        return QStringLiteral(QT_TR_NOOP("singbox.elevation_unavailable"));
    if (code == QLatin1String("CORE_UNTRUSTED") || code == QLatin1String("CORE_LOCATION_UNSAFE"))
        return QStringLiteral(QT_TR_NOOP("singbox.elevation_untrusted"));
    return std::nullopt;
}

// The platform's texts that mean the executable is gone (deleted by an antivirus, a cleaned
// data folder): installing it again is worth one more try.
bool meansFileMissing(const QString &reason)
{
    const QString lower = reason.toLower();
    return lower.contains(QLatin1String("doesn't exist")) || lower.contains(QLatin1String("does not exist"))
        || lower.contains(QLatin1String("not found")) || lower.contains(QLatin1String("no such file"));
}

// Written for the core alone: the document holds the users' credentials and the control
// secret, so nobody else on the machine gets to read it.
void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Created private: no moment in which another account could open it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SingboxError(startFailed(file.errorString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw SingboxError(startFailed(file.errorString()));
}

// Whether the core this start launched answers on its control API: only it knows this run's
// secret, so a process left on the port from before does not count. Quiet, so the wait for a
// starting core writes nothing to the log.
QCoro::Task<bool> answersWithSecret(quint16 port, QString secret)
{
    ControllerHttp::Request request;
    request.port = port;
    request.target = QByteArrayLiteral("/version");
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + secret.toUtf8()});
    request.headTimeoutMs = 250;
    request.bodyTimeoutMs = 250;
    try {
        const ControllerResponse response = co_await ControllerHttp::send(std::move(request));
        co_return response.status == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}

struct CheckResult
{
    bool passed = false;
    QString detail;
};

QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

SingboxService::Inputs SingboxService::Inputs::fromApplication()
{
    Inputs inputs;
    inputs.allowLan = [] { return Preferences::instance().settings().value(pref_key::kAllowLan).toBool(); };
    inputs.customRules = [] { return RoutingRuleStore(Preferences::instance()).loadForConfig(); };
    inputs.showRegionGroups = [] { return config().isNotFalse(QStringLiteral("show_region_groups")); };
    inputs.configKey = [] {
        const QString id = QGuiApplication::desktopFileName();
        return id.isEmpty() ? kDefaultPackageIdentifier : id;
    };
    inputs.killStrayProcesses = killStrayCoreProcesses;
    inputs.newSecret = [] {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return QString::fromLatin1(bytes.toHex());
    };
    return inputs;
}

SingboxService::SingboxService(CoreChannel &channel, SingboxBinary &binary, SystemProxy &systemProxy, Inputs inputs,
    Timings timings, QObject *parent)
    : QObject(parent)
    , m_channel(channel)
    , m_binary(binary)
    , m_systemProxy(systemProxy)
    , m_inputs(std::move(inputs))
    , m_timings(timings)
    , m_clashApi(std::make_unique<SingboxClashApi>([this] { return endpoint(); }))
    , m_trafficMonitor(std::make_unique<TrafficMonitor>(*m_clashApi))
{
    // The returned task is dropped: a QCoro task starts at once and runs on without an owner,
    // which is why recoverFromExit() checks for itself whether the service still exists.
    connect(&m_channel, &CoreChannel::coreExited, this, [this](int code) { recoverFromExit(code); });
    // A crash or a failed start of an earlier run may have left the plain document behind.
    removePlainConfig();
}

void SingboxService::removePlainConfig()
{
    // The name must stay equal to configPath() plus ".tmp", which is where startWithConfig()
    // writes the plain document.
    QFile::remove(m_binary.baseDir() + QStringLiteral("/config.json.tmp"));
}

void SingboxService::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged();
}

SingboxService::~SingboxService() = default;

void SingboxService::setTunMode(bool on)
{
    if (m_tunMode == on)
        return;
    m_tunMode = on;
    emit tunModeChanged();
}

// A port counts as free when a listener can bind it on localhost; the probe is closed again, so
// the result is a hint and not a reservation. With base 5000, count 3 and exclude 5001 it tries
// 5000 and 5002. If none is free it returns base, even though base is taken.
int SingboxService::findFreePort(int base, int count, int exclude)
{
    for (int port = base; port < base + count; ++port) {
        if (port == exclude)
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port))) {
            probe.close();
            return port;
        }
    }
    return base;
}

int SingboxService::choosePort(int preferred, int base, int count, int exclude)
{
    if (preferred > 0 && preferred <= 65535 && preferred != exclude) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(preferred))) {
            probe.close();
            return preferred;
        }
    }
    return findFreePort(base, count, exclude);
}

void SingboxService::setPorts(int mixedPort, int controllerPort)
{
    m_mixedPort = mixedPort;
    m_controllerAddress = QStringLiteral("127.0.0.1:") + QString::number(controllerPort);
    emit portsChanged();
}

int SingboxService::controllerPort() const
{
    bool ok = false;
    const int port = m_controllerAddress.section(QLatin1Char(':'), -1).toInt(&ok);
    return ok ? port : kControllerPortBase;
}

QString SingboxService::configKey()
{
    if (!m_configKey)
        m_configKey = m_inputs.configKey();
    return *m_configKey;
}

QCoro::Task<std::optional<InboundUser>> SingboxService::lanAccount()
{
    if (!m_inputs.allowLan() || !m_inputs.lanUser)
        co_return std::nullopt;
    const auto source = m_inputs.lanUser;
    try {
        co_return co_await source();
    } catch (const std::exception &error) {
        appLogger().w(log_tag::kSingboxService + QStringLiteral("no LAN account, other machines are not let in: ")
            + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QString SingboxService::buildDocument(
    const NodeList &nodes, int mixedPort, int controllerPort, const std::optional<InboundUser> &lanUser)
{
    ConfigInputs inputs;
    inputs.allowLan = m_inputs.allowLan();
    inputs.lanUser = lanUser;
    if (inputs.allowLan && lanUser) {
        if (!m_lanPortChosen) {
            const int lanPort = findFreePort(m_inputs.lanPortBase, kPortProbeCount, mixedPort);
            m_lanPortChosen = true;
            if (lanPort != m_lanPort) {
                m_lanPort = lanPort;
                emit portsChanged();
            }
        }
        inputs.lanPort = m_lanPort;
    }
    inputs.controllerPort = controllerPort;
    inputs.customRules = m_inputs.customRules();
    inputs.tunMode = m_tunMode;
    inputs.mixedPort = mixedPort;
    // An elevated core keeps its cache and rule sets where only administrators can write.
    const QString privateDir = m_channel.privateCoreDirectory(m_tunMode);
    inputs.dataDir = privateDir.isEmpty() ? m_binary.baseDir() : privateDir;
    inputs.showRegionGroups = m_inputs.showRegionGroups();
    m_secret = m_inputs.newSecret();
    inputs.secret = m_secret;
    ConfigDocument built = SingboxConfigBuilder::buildConfig(nodes, inputs);
    const bool changed = built.leftOut.size() != m_leftOut.size()
        || !std::equal(built.leftOut.begin(), built.leftOut.end(), m_leftOut.begin(),
            [](const LeftOutNode &a, const LeftOutNode &b) { return a.name == b.name && a.refusal == b.refusal; });
    m_leftOut = std::move(built.leftOut);
    if (changed)
        emit leftOutNodesChanged();
    return QString::fromUtf8(built.text);
}

QString SingboxService::leftOutSummary() const
{
    if (m_leftOut.empty())
        return QString();
    // Each reason once, in the order first met: a long list repeats a few reasons.
    QStringList reasons;
    for (const LeftOutNode &node : m_leftOut) {
        const QString reason = node.refusal.translated();
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return trKey(QStringLiteral(QT_TR_NOOP("home.nodes_left_out")))
        .arg(qsizetype(m_leftOut.size()))
        .arg(reasons.join(trKey(QStringLiteral(QT_TR_NOOP("home.nodes_left_out_separator")))));
}

QCoro::Task<> SingboxService::connectWithNodes(NodeList nodes, bool tunMode, bool reuseCurrentPorts)
{
    return connectWithNodeList(std::make_shared<const NodeList>(std::move(nodes)), tunMode, reuseCurrentPorts);
}

QCoro::Task<> SingboxService::connectWithNodeList(
    std::shared_ptr<const NodeList> shared, bool tunMode, bool reuseCurrentPorts)
{
    if (!shared)
        shared = std::make_shared<const NodeList>();
    m_currentNodes = shared;
    const NodeList &nodes = *shared;
    int mixedPort = m_mixedPort;
    int ctrlPort = controllerPort();
    if (!reuseCurrentPorts) {
        // A running core of ours holds its ports until the channel ends it just before the
        // new one starts: they are still ours. Otherwise the last ports are taken again when
        // nothing else took them meanwhile, so the system proxy and programs set by hand to
        // the port keep working.
        const bool ownCoreHoldsThem = m_portsChosen && m_running;
        if (!ownCoreHoldsThem) {
            mixedPort = choosePort(m_portsChosen ? m_mixedPort : 0, m_inputs.mixedPortBase);
            // The two searches overlap: with 12440-12449 taken both would settle on 12450.
            ctrlPort = choosePort(
                m_portsChosen ? controllerPort() : 0, m_inputs.controllerPortBase, kPortProbeCount, mixedPort);
        }
    }
    m_portsChosen = true;
    setPorts(mixedPort, ctrlPort);
    appLogger().d(log_tag::kSingboxService
        + QStringLiteral("connectWithNodes: %1 nodes, inbound=%2, clashApi=%3, tun=%4")
              .arg(nodes.size())
              .arg(mixedPort)
              .arg(ctrlPort)
              .arg(boolText(tunMode)));

    setTunMode(tunMode);
    if (!reuseCurrentPorts)
        m_lanPortChosen = false;
    const std::optional<InboundUser> lanUser = co_await lanAccount();
    const QString document = buildDocument(nodes, mixedPort, ctrlPort, lanUser);
    // Without one node left the core would refuse its empty automatic group in words that do
    // not say why; the user hears what was left out instead.
    if (!nodes.empty() && m_leftOut.size() == nodes.size())
        throw SingboxError(trKey(QStringLiteral(QT_TR_NOOP("singbox.no_usable_nodes"))).arg(leftOutSummary()));
    if (m_tunMode)
        co_await waitForTunCleanup();
    m_runningTun = m_tunMode;
    co_await startWithConfig(document);
    m_trafficMonitor->start();
}

QCoro::Task<> SingboxService::startWithConfig(QString configJson)
{
    appLogger().d(log_tag::kSingboxService
        + QStringLiteral("startWithConfig called, configJson length=%1").arg(configJson.size()));

    QString binary = co_await m_binary.resolveRunnableBinaryPath();
    const QString config = co_await m_binary.configPath();
    if (!QFileInfo::exists(binary)) {
        co_await m_binary.ensureBinaryFromAssetsIfMissing();
        binary = co_await m_binary.resolveRunnableBinaryPath();
        if (!QFileInfo::exists(binary))
            throw SingboxError(trKey(QStringLiteral("singbox.binary_missing")));
    }

    const QString plain = config + QStringLiteral(".tmp");
    QFile::remove(config);
    QFile::remove(plain);
    ++m_starting;
    bool started = false;
    try {
        writeFile(config, CryptoHelper::encrypt(configJson, configKey()));
        writeFile(plain, configJson);
        co_await startAndVerify(binary, plain);
        started = true;
    } catch (...) {
        --m_starting;
        // The credentials in the plain copy outlive no failed start.
        QFile::remove(plain);
        setRunning(false);
        throw;
    }
    --m_starting;
    if (started) {
        m_lastDocument = qCompress(configJson.toUtf8(), 1);
        // qCompress reserves room for incompressible input; the document shrinks tenfold.
        m_lastDocument.squeeze();
        setRunning(true);
        // Once this start's copies of the document (megabytes with thousands of nodes) are
        // gone with the coroutines that hold them, their room goes back to the system.
        QTimer::singleShot(0, this, [] { releaseFreeHeap(); });
    }
}

QCoro::Task<> SingboxService::startStep(QString binary, QString plainPath)
{
    const bool started = co_await m_channel.start(binary, plainPath, m_tunMode);
    if (!started)
        throw SingboxError(trKey(QStringLiteral("singbox.start_failed")));
    // The plain document is deleted after a delay that leaves the core time to read it. Every
    // successful start raises the generation: if start 4 is followed by start 5 before its timer
    // fires, timer 4 finds 5 and leaves the newer document alone.
    const int generation = ++m_cleanupGeneration;
    QTimer::singleShot(m_timings.plainConfigLifetimeMs, this, [this, generation, plainPath] {
        if (generation == m_cleanupGeneration)
            QFile::remove(plainPath);
    });
}

QCoro::Task<> SingboxService::startAndVerify(QString binary, QString plainPath)
{
    QString detail = trKey(QStringLiteral("singbox.process_exited_early"));
    bool passed = false;
    std::optional<PlatformError> platformError;
    try {
        co_await startStep(binary, plainPath);
        if (co_await waitUntilUp())
            co_return;

        // The core ended at once: let it say why by checking the same document.
        QProcess check;
        check.setProgram(binary);
        check.setArguments({QStringLiteral("check"), QStringLiteral("-c"), plainPath});
        auto coCheck = qCoro(check);
        const bool started = co_await coCheck.start(QIODevice::ReadOnly, std::chrono::milliseconds(kCheckRunLimitMs));
        const bool finished = started && co_await coCheck.waitForFinished(std::chrono::milliseconds(kCheckRunLimitMs));
        if (!finished) {
            appLogger().e(log_tag::kSingboxService + QStringLiteral("sing-box check failed: ") + check.errorString());
            check.kill();
        } else {
            const QString stderrText = QString::fromUtf8(check.readAllStandardError());
            const QString stdoutText = QString::fromUtf8(check.readAllStandardOutput());
            passed = check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
            // The core's words are quoted only so far: a runaway message must not flood the
            // log or the error shown to the user.
            if (!lastLine(stderrText).isEmpty())
                detail = CoreChannel::clipOutputLine(lastLine(stderrText));
            else if (!lastLine(stdoutText).isEmpty())
                detail = CoreChannel::clipOutputLine(lastLine(stdoutText));
            appLogger().e(log_tag::kSingboxService + QStringLiteral("sing-box check: passed=") + boolText(passed)
                + QStringLiteral(", stderr=") + CoreChannel::clipOutputLine(stderrText) + QStringLiteral(", stdout=")
                + CoreChannel::clipOutputLine(stdoutText));
        }
    } catch (const PlatformError &error) {
        platformError = error;
    }
    if (platformError) {
        const PlatformError &error = *platformError;
        if (error.code() == PlatformError::kAuthCancelled)
            throw SingboxError(trKey(QStringLiteral("singbox.auth_cancelled")), SingboxError::Kind::AuthCancelled);
        // The platform words these for the log; the user gets one text in their language.
        if (const std::optional<QString> key = elevationFailureKey(error.code())) {
            appLogger().e(log_tag::kSingboxService + QStringLiteral("elevated start refused: ") + error.message());
            throw SingboxError(trKey(*key), SingboxError::Kind::ElevationUnavailable);
        }
        QString reason = error.message().trimmed();
        if (reason.isEmpty())
            reason = error.details().trimmed();
        if (reason.isEmpty())
            reason = trKey(QStringLiteral("singbox.unknown_error"));
        const QString details = error.details().trimmed();
        const QString suffix = details.isEmpty() ? QString() : QStringLiteral(" (") + details + QLatin1Char(')');
        if (!meansFileMissing(reason))
            throw SingboxError(startFailed(reason + suffix));
        std::optional<QString> retryFailure;
        try {
            co_await m_binary.ensureBinaryFromAssetsIfMissing(true);
            co_await startStep(binary, plainPath);
        } catch (const std::exception &retryError) {
            retryFailure = QString::fromUtf8(retryError.what());
        }
        if (retryFailure)
            throw SingboxError(startFailed(reason + suffix + QStringLiteral("; retry: ") + *retryFailure));
        co_return;
    }

    if (passed) {
        appLogger().w(log_tag::kSingboxService
            + QStringLiteral("config OK but process exited; clearing cache.db and retrying once"));
        clearCacheFiles();
        try {
            co_await startStep(binary, plainPath);
            if (co_await waitUntilUp()) {
                appLogger().i(log_tag::kSingboxService + QStringLiteral("recovered after cache.db cleanup"));
                co_return;
            }
        } catch (const std::exception &error) {
            appLogger().e(log_tag::kSingboxService + QStringLiteral("retry after cache cleanup failed: ")
                + QString::fromUtf8(error.what()));
        }
    }
    throw SingboxError(startFailed(detail));
}

QCoro::Task<bool> SingboxService::waitUntilUp()
{
    // Nobody waits the whole period for a core that listens after a few milliseconds; a core
    // that ends before it listens is diagnosed at once, and one that ends later is the
    // channel's unasked exit, which restarts it once.
    QElapsedTimer elapsed;
    elapsed.start();
    const int port = controllerPort();
    while (elapsed.elapsed() < m_timings.livenessCheckMs) {
        if (co_await answersWithSecret(quint16(port), m_secret)) {
            appLogger().d(log_tag::kSingboxService
                + QStringLiteral("isRunning=true, control API answers after %1 ms").arg(elapsed.elapsed()));
            co_return true;
        }
        const std::optional<bool> running = co_await m_channel.isRunning();
        if (running && !*running)
            co_return false;
        co_await sleepMs(m_timings.livenessPollMs);
    }
    co_return co_await isRunning();
}

void SingboxService::clearCacheFiles()
{
    try {
        const QString dir = m_binary.baseDir();
        for (const QString &name : kCacheFiles) {
            QFile file(dir + QLatin1Char('/') + name);
            if (!file.exists())
                continue;
            if (file.remove())
                appLogger().i(log_tag::kSingboxService + QStringLiteral("removed stale ") + name);
            else
                appLogger().d(log_tag::kSingboxService + QStringLiteral("failed to remove ") + name
                    + QStringLiteral(": ") + file.errorString());
        }
    } catch (const std::exception &error) {
        appLogger().d(
            log_tag::kSingboxService + QStringLiteral("_clearCacheFile error: ") + QString::fromUtf8(error.what()));
    }
}

// Milliseconds of a monotonic clock, so a change of the system time cannot stretch or cut the TUN
// gap; the values mean something only as differences. m_timings.clock replaces it when set.
qint64 SingboxService::now() const
{
    if (m_timings.clock)
        return m_timings.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QCoro::Task<> SingboxService::waitForTunCleanup()
{
    if (m_lastTunStop) {
        const qint64 elapsed = now() - *m_lastTunStop;
        const qint64 remaining = m_timings.tunGapMs - elapsed;
        if (remaining > 0) {
            appLogger().d(log_tag::kSingboxService + QStringLiteral("waiting %1ms for WinTun cleanup").arg(remaining));
            if (m_timings.tunWait)
                co_await m_timings.tunWait(int(remaining));
            else
                co_await sleepMs(int(remaining));
        }
    }
    m_lastTunStop.reset();
}

QCoro::Task<> SingboxService::stop()
{
    ++m_stopGeneration;
    setRunning(false);
    m_trafficMonitor->stop();
    const bool wasTun = m_runningTun;
    m_runningTun = false;
    appLogger().d(log_tag::kSingboxService + QStringLiteral("stop called"));
    co_await m_channel.stop();
    try {
        const QString binary = co_await m_binary.resolveRunnableBinaryPath();
        m_inputs.killStrayProcesses(binary);
    } catch (...) {
        // Best effort: a stray core is rare and the start replaces the channel's own.
    }
    if (wasTun)
        m_lastTunStop = now();
    appLogger().d(log_tag::kSingboxService + QStringLiteral("stop done"));
}

QCoro::Task<bool> SingboxService::isRunning()
{
    const std::optional<bool> running = co_await m_channel.isRunning();
    appLogger().d(log_tag::kSingboxService + QStringLiteral("isRunning=")
        + (running ? boolText(*running) : QStringLiteral("null")));
    co_return running.value_or(false);
}

QCoro::Task<bool> SingboxService::restartCore()
{
    if (!m_currentNodes || m_currentNodes->empty())
        co_return false;
    const int mixedPort = m_mixedPort;
    const int ctrlPort = controllerPort();
    try {
        co_await stop();
        setPorts(mixedPort, ctrlPort);
        const std::optional<InboundUser> lanUser = co_await lanAccount();
        const QString document = buildDocument(*m_currentNodes, mixedPort, ctrlPort, lanUser);
        if (m_tunMode)
            co_await waitForTunCleanup();
        m_runningTun = m_tunMode;
        co_await startWithConfig(document);
        appLogger().d(log_tag::kSingboxService
            + QStringLiteral("restarted with fixed ports: inbound=%1, clashApi=%2, tun=%3")
                  .arg(mixedPort)
                  .arg(ctrlPort)
                  .arg(boolText(m_tunMode)));
        // The stop above closed the traffic stream; the restarted core gets a new one.
        m_trafficMonitor->start();
        co_return true;
    } catch (const PlatformError &) {
        throw;
    } catch (const std::exception &error) {
        appLogger().e(
            log_tag::kSingboxService + QStringLiteral("restartCore failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<> SingboxService::setSystemProxy()
{
    const int request = ++m_proxyRequests;
    try {
        co_await m_systemProxy.set(QStringLiteral("127.0.0.1"), m_mixedPort);
    } catch (const SystemProxyError &error) {
        // A desktop whose setting cannot be written still has a setting: the user is given
        // the address to enter by hand.
        if (error.key() == QLatin1String("singbox.system_proxy_unsupported"))
            throw SingboxError(trKey(QStringLiteral(QT_TR_NOOP("singbox.system_proxy_manual")))
                                   .arg(QStringLiteral("127.0.0.1:") + QString::number(m_mixedPort)));
        throw SingboxError(trKey(error.key()));
    }
    if (request == m_proxyRequests)
        m_systemProxyOn = true;
}

QCoro::Task<> SingboxService::clearSystemProxy()
{
    ++m_proxyRequests;
    m_systemProxyOn = false;
    co_await m_systemProxy.clear();
}

QCoro::Task<> SingboxService::recoverFromExit(int code)
{
    // An exit during a start is that start's to diagnose; after stop() nothing is expected.
    if (!m_running || m_starting > 0 || m_recovering)
        co_return;
    if (m_shuttingDown) {
        appLogger().d(
            log_tag::kSingboxService + QStringLiteral("core exited (code %1) while the application ends").arg(code));
        co_return;
    }
    QPointer<SingboxService> self(this);
    m_recovering = true;
    const int stopGeneration = m_stopGeneration;
    const QStringList output = m_channel.recentOutput();
    appLogger().w(log_tag::kSingboxService + QStringLiteral("core exited unexpectedly (code %1)").arg(code)
        + (output.isEmpty() ? QString() : QStringLiteral(": ") + CoreChannel::clipOutputLine(output.last())));

    // The machine must not keep pointing at a port nobody answers on.
    const bool proxyWasOn = m_systemProxyOn;
    std::optional<QString> failure;
    try {
        if (proxyWasOn)
            co_await clearSystemProxy();
        if (!self)
            co_return;
        if (stopGeneration == m_stopGeneration) {
            m_trafficMonitor->stop();
            co_await m_channel.stop();
            if (!self)
                co_return;
            if (m_runningTun) {
                m_lastTunStop = now();
                co_await waitForTunCleanup();
                if (!self)
                    co_return;
            }
            // The same document: same ports and control secret, so everything that talks to
            // the core carries on.
            if (stopGeneration == m_stopGeneration) {
                co_await startWithConfig(QString::fromUtf8(qUncompress(m_lastDocument)));
                if (!self)
                    co_return;
                m_trafficMonitor->start();
            }
        }
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_recovering = false;
    // The user stopped the core meanwhile: nothing to restore, nothing to report.
    if (stopGeneration != m_stopGeneration)
        co_return;
    if (failure) {
        appLogger().e(
            log_tag::kSingboxService + QStringLiteral("restart after an unexpected exit failed: ") + *failure);
        setRunning(false);
        emit coreFailed(trKey(QStringLiteral(QT_TR_NOOP("singbox.core_stopped_unexpectedly"))).arg(*failure));
        co_return;
    }
    appLogger().i(log_tag::kSingboxService + QStringLiteral("core restarted after an unexpected exit"));
    if (proxyWasOn) {
        try {
            co_await setSystemProxy();
        } catch (...) {
            if (!self)
                co_return;
            appLogger().e(log_tag::kSingboxService + QStringLiteral("re-applying the system proxy failed: ")
                + failureText(std::current_exception()));
        }
        if (!self)
            co_return;
    }
    emit coreRecovered();
}

} // namespace corvana
