/*
 * Turns sleep signals from logind and network changes from Qt into delayed rounds of checks on the
 * proxy core. Two single-shot timers do the waiting, and their expiry starts runChecks. A round
 * probes the core, restarts it if needed, then compares the desktop's proxy setting with the
 * core's port, asks for a node test and reports through checksFinished. Rounds do not overlap:
 * m_checking and m_again fold requests made during one into a single further round. The object may
 * be destroyed while a round is suspended, so runChecks tests for that after each co_await.
 */
#include "services/connection_watch.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "platform/system_proxy.h"
#include "services/singbox/controller_http.h"
#include "services/singbox/singbox_service.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPointer>

namespace corvana {

namespace {

// Service, path and interface together pick out logind's manager object, whose signal watchSleep
// subscribes to.
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

ConnectionWatch::ConnectionWatch(
    SingboxService &service, SystemProxy &proxy, Probes probes, ConnectionWatchTimings timings, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_proxy(proxy)
    , m_probes(std::move(probes))
    , m_timings(timings)
{
    // Filled in here so that runChecks can call it without a test; retestNode may stay empty and
    // is tested before use.
    if (!m_probes.tunDevicePresent)
        m_probes.tunDevicePresent = &ConnectionWatch::tunInterfacePresent;
    m_resumeTimer.setSingleShot(true);
    m_settleTimer.setSingleShot(true);
    // The returned task is dropped: a QCoro task starts at once and goes on without its handle.
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] { runChecks(QStringLiteral("resume")); });
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { runChecks(QStringLiteral("network change")); });
}

ConnectionWatch::~ConnectionWatch() = default;

bool ConnectionWatch::watchSleep(const QDBusConnection &bus)
{
    if (!bus.isConnected()) {
        appLogger().i(log_tag::kConnectionWatch + QStringLiteral("no system bus; sleep and wake-up are not followed"));
        return false;
    }
    // connect() is not const, hence the copy, which refers to the same underlying bus connection.
    QDBusConnection connection(bus);
    // The match is made by signature text at run time, so onPrepareForSleep must remain a slot
    // taking one bool. logind sends true before sleep and false after waking.
    const bool ok = connection.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
        this, SLOT(onPrepareForSleep(bool)));
    if (!ok)
        appLogger().w(log_tag::kConnectionWatch + QStringLiteral("cannot follow logind's sleep signal: ")
            + connection.lastError().message());
    return ok;
}

bool ConnectionWatch::watchNetwork()
{
    // The order matters: instance() is null until a backend has been loaded.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
        || !QNetworkInformation::instance()) {
        appLogger().i(log_tag::kConnectionWatch
            + QStringLiteral("no network-information backend; network changes are not followed"));
        return false;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    appLogger().i(
        log_tag::kConnectionWatch + QStringLiteral("following network changes through ") + info->backendName());
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability now) {
        // Losing the network needs nothing from us; coming back (or moving) does.
        if (now == QNetworkInformation::Reachability::Online || now == QNetworkInformation::Reachability::Site)
            networkChanged();
    });
    // One move between networks can raise both signals; networkChanged restarts the same timer, so
    // they still lead to one round.
    connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { networkChanged(); });
    return true;
}

void ConnectionWatch::onPrepareForSleep(bool sleeping)
{
    if (sleeping)
        systemSuspending();
    else
        systemResumed();
}

void ConnectionWatch::systemSuspending()
{
    // The core and the proxy setting stay as they are: the user asked for neither to go.
    appLogger().i(log_tag::kConnectionWatch + QStringLiteral("the system is going to sleep"));
    // A waiting round would run into the sleep; waking schedules a new one. A round already under
    // way is not stopped.
    m_resumeTimer.stop();
    m_settleTimer.stop();
    emit suspending();
}

void ConnectionWatch::systemResumed()
{
    appLogger().i(log_tag::kConnectionWatch
        + QStringLiteral("the system woke up; checking in %1 ms").arg(m_timings.resumeDelayMs));
    // The wake-up's round covers a network change that comes with it.
    m_settleTimer.stop();
    // While this timer runs networkChanged returns early, and a second wake-up starts the delay
    // anew.
    m_resumeTimer.start(m_timings.resumeDelayMs);
}

void ConnectionWatch::networkChanged()
{
    // The wake-up round still to come will see this change as well. Otherwise, with the default
    // 3000 ms, changes at 0, 1 and 2 s lead to one round at 5 s.
    if (m_resumeTimer.isActive())
        return;
    // Each change starts the wait anew: a flapping link gets one round once it holds still.
    m_settleTimer.start(m_timings.networkSettleMs);
}

bool ConnectionWatch::tunInterfacePresent()
{
    // The device is recognised by address and not by name, so this must agree with the address in
    // the core's configuration.
    const QHostAddress tunAddress(kTunAddress);
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        // An interface that is down does not count, even if it still holds the address.
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip() == tunAddress)
                return true;
        }
    }
    return false;
}

QCoro::Task<bool> ConnectionWatch::controlAnswers()
{
    const ControllerEndpoint endpoint = m_service.endpoint();
    const auto [host, port] = ControllerHttp::splitAddress(endpoint.address);
    ControllerHttp::Request request;
    request.host = host;
    request.port = port;
    request.target = QByteArrayLiteral("/version");
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + endpoint.secret.toUtf8()});
    request.headTimeoutMs = m_timings.controlTimeoutMs;
    request.bodyTimeoutMs = m_timings.controlTimeoutMs;
    try {
        const ControllerResponse response = co_await ControllerHttp::send(std::move(request));
        // Another status, such as 401 for a refused secret, counts as no answer and makes
        // runChecks restart the core.
        co_return response.status == 200;
    } catch (const std::exception &error) {
        appLogger().w(log_tag::kConnectionWatch + QStringLiteral("the core's control API does not answer: ")
            + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<> ConnectionWatch::runChecks(QString reason)
{
    // The latest reason wins: three requests during a round give one more round, logged under the
    // third one's reason.
    if (m_checking) {
        m_again = true;
        m_againReason = reason;
        co_return;
    }
    // Becomes null when the object is destroyed; the coroutine frame can outlive it, and members
    // must not be touched after that.
    QPointer<ConnectionWatch> self(this);
    m_checking = true;
    for (;;) {
        bool restarted = false;
        bool reapplied = false;
        // A core that is stopped or has no nodes is left alone, so the checks never start one that
        // was not running.
        const bool hadCore = m_service.running() && m_service.currentNodes() && !m_service.currentNodes()->empty();
        if (hadCore) {
            const bool answers = co_await controlAnswers();
            if (!self)
                co_return;
            // The device is looked for only when the core answers in TUN mode; a silent core is
            // restarted anyway.
            const bool tunGone = answers && m_service.tunMode() && !m_probes.tunDevicePresent();
            if (!answers || tunGone) {
                appLogger().w(log_tag::kConnectionWatch + reason + QStringLiteral(": ")
                    + (tunGone ? QStringLiteral("the TUN device is gone") : QStringLiteral("the core does not answer"))
                    + QStringLiteral("; starting it again on the same ports"));
                // Remembered before the restart, so the clean-up below does not depend on what a
                // failed restart leaves behind.
                const bool proxyWasOn = m_service.systemProxyOn();
                std::optional<QString> failure;
                bool ok = false;
                try {
                    ok = co_await m_service.restartCore();
                } catch (...) {
                    // C++ forbids co_await inside a handler, so the text is kept and the failure
                    // is dealt with after the catch.
                    failure = failureText(std::current_exception());
                }
                if (!self)
                    co_return;
                if (ok) {
                    restarted = true;
                } else {
                    // restartCore can also fail by returning false, which brings no text of its
                    // own.
                    if (!failure)
                        failure = trKey(QStringLiteral(QT_TR_NOOP("recovery.restart_failed")));
                    appLogger().e(
                        log_tag::kConnectionWatch + QStringLiteral("the core could not be started again: ") + *failure);
                    // Nothing listens on the port the desktop points at any more.
                    if (proxyWasOn)
                        co_await m_service.clearSystemProxy();
                    if (!self)
                        co_return;
                    const QString text = trKey(QStringLiteral("singbox.core_stopped_unexpectedly")).arg(*failure);
                    emit recoveryFailed(text);
                    // The home tab and the tray show a lost core the way the service reports one.
                    emit m_service.coreFailed(text);
                }
            }
        }
        // Asked afresh after the restart step, which may have changed both answers.
        if (m_service.running() && m_service.systemProxyOn()) {
            const std::optional<ProxySnapshot> setting = co_await m_proxy.read();
            if (!self)
                co_return;
            // A setting that could not be read is left alone. With mixedPort at 2080, a setting
            // whose loopbackPort is 8080 is written again, one with 2080 is not.
            if (setting && m_proxy.loopbackPort(*setting) != m_service.mixedPort()) {
                appLogger().w(log_tag::kConnectionWatch + reason
                    + QStringLiteral(": the desktop no longer points at the core; setting it again"));
                try {
                    co_await m_service.setSystemProxy();
                    reapplied = true;
                } catch (...) {
                    // A failure here is only logged: the round goes on and reports the proxy as
                    // not set again.
                    appLogger().e(log_tag::kConnectionWatch
                        + QStringLiteral("pointing the desktop at the core failed: ")
                        + failureText(std::current_exception()));
                }
                if (!self)
                    co_return;
            }
        }
        // Placed after the repairs so that the node is tested over the restored connection.
        if (m_service.running() && m_probes.retestNode)
            m_probes.retestNode();
        appLogger().i(log_tag::kConnectionWatch + reason
            + QStringLiteral(" checked: core restarted=%1, proxy set again=%2")
                  .arg(restarted ? QStringLiteral("yes") : QStringLiteral("no"))
                  .arg(reapplied ? QStringLiteral("yes") : QStringLiteral("no")));
        // m_checking is still set here, so a receiver that directly asks for checks gets a further
        // round, not a nested one.
        emit checksFinished(reason, restarted, reapplied);
        if (!m_again)
            break;
        m_again = false;
        reason = m_againReason;
    }
    // Nothing suspends between the last look at m_again and this line, so no request falls in
    // between.
    m_checking = false;
}

} // namespace corvana
