#include "services/proxy_guard.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "platform/system_proxy.h"
#include "services/singbox/singbox_service.h"

#include <QPointer>

namespace corvana {

namespace {

const QString kTag = QStringLiteral("[ProxyGuard] ");

} // namespace

ProxyGuard::ProxyGuard(SingboxService &service, SystemProxy &proxy, std::function<bool()> keepSetting,
    ProxyGuardTimings timings, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_proxy(proxy)
    , m_keepSetting(std::move(keepSetting))
{
    m_timer.setInterval(timings.pollMs);
    connect(&m_timer, &QTimer::timeout, this, &ProxyGuard::checkNow);
}

ProxyGuard::~ProxyGuard() = default;

void ProxyGuard::start()
{
    m_timer.start();
}

void ProxyGuard::stop()
{
    m_timer.stop();
}

void ProxyGuard::checkNow()
{
    check();
}

QCoro::Task<> ProxyGuard::check()
{
    // The service's own switching reads and writes the setting too; only a setting that is
    // on and settled is compared.
    if (m_checking || !m_service.running() || !m_service.systemProxyOn()) {
        if (!m_service.systemProxyOn())
            m_takenOver = false;
        co_return;
    }
    QPointer<ProxyGuard> self(this);
    m_checking = true;
    const int ourPort = m_service.mixedPort();
    const std::optional<ProxySnapshot> setting = co_await m_proxy.read();
    if (!self)
        co_return;
    m_checking = false;
    // Switched off or moved meanwhile: what was read is no longer ours to judge.
    if (!setting || !m_service.systemProxyOn() || m_service.mixedPort() != ourPort)
        co_return;
    if (m_proxy.loopbackPort(*setting) == ourPort) {
        m_takenOver = false;
        co_return;
    }
    if (m_takenOver)
        co_return;
    m_takenOver = true;
    appLogger().w(kTag + QStringLiteral("another program changed the system proxy setting"));
    if (m_keepSetting && m_keepSetting()) {
        if (co_await restoreTask() && self)
            emit proxyRestored(true);
        co_return;
    }
    emit proxyTakenOver(trKey(QStringLiteral(QT_TR_NOOP("recovery.proxy_taken_over"))));
}

void ProxyGuard::restore()
{
    [](QPointer<ProxyGuard> self) -> QCoro::Task<> {
        if (self && co_await self->restoreTask() && self)
            emit self->proxyRestored(false);
    }(this);
}

QCoro::Task<bool> ProxyGuard::restoreTask()
{
    if (!m_service.running() || !m_service.systemProxyOn())
        co_return false;
    QPointer<ProxyGuard> self(this);
    try {
        co_await m_service.setSystemProxy();
    } catch (...) {
        appLogger().e(
            kTag + QStringLiteral("pointing the system proxy back failed: ") + failureText(std::current_exception()));
        co_return false;
    }
    if (!self)
        co_return false;
    m_takenOver = false;
    appLogger().i(kTag + QStringLiteral("the system proxy points at the core again"));
    co_return true;
}

} // namespace corvana
