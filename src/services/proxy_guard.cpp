#include "services/proxy_guard.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "platform/system_proxy_keeper.h"
#include "services/singbox/singbox_service.h"

#include <QPointer>

namespace corvana {

namespace { } // namespace

ProxyGuard::ProxyGuard(SingboxService &service, SystemProxyKeeper &proxy, std::function<bool()> keepSetting,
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
    // Judged against the port the setting was pointed at (the core may be moving to new
    // ports, with the setting to follow), and never while a write is half done.
    const std::optional<int> ownPort = m_proxy.ownPort();
    if (!ownPort || m_proxy.writing())
        co_return;
    QPointer<ProxyGuard> self(this);
    m_checking = true;
    const std::optional<ProxySnapshot> setting = co_await m_proxy.read();
    if (!self)
        co_return;
    m_checking = false;
    // Switched off or set again meanwhile: what was read is no longer ours to judge.
    if (!setting || !m_service.systemProxyOn() || m_proxy.writing() || m_proxy.ownPort() != ownPort)
        co_return;
    const std::optional<int> pointsAt = m_proxy.loopbackPort(*setting);
    if (pointsAt == ownPort) {
        m_takenOver = false;
        co_return;
    }
    if (m_takenOver)
        co_return;
    m_takenOver = true;
    appLogger().w(log_tag::kProxyGuard
        + QStringLiteral("another program changed the system proxy setting (it points at %1, ours is 127.0.0.1:%2)")
              .arg(pointsAt ? QStringLiteral("127.0.0.1:") + QString::number(*pointsAt) : QStringLiteral("elsewhere"))
              .arg(*ownPort));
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
        appLogger().e(log_tag::kProxyGuard + QStringLiteral("pointing the system proxy back failed: ")
            + failureText(std::current_exception()));
        co_return false;
    }
    if (!self)
        co_return false;
    m_takenOver = false;
    appLogger().i(log_tag::kProxyGuard + QStringLiteral("the system proxy points at the core again"));
    co_return true;
}

} // namespace corvana
