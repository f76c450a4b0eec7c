// The connect card's two switches: the system proxy and the enhanced (TUN) mode.
#include "screens/dash/home/home_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

namespace corvana {

QCoro::Task<> HomePageState::toggleTunModeTask()
{
    if (!m_coreRunning || m_tunToggling)
        co_return;
    QPointer<HomePageState> self(this);
    m_tunToggling = true;
    const bool target = !m_service.tunMode();
    // The button shows the new state while the core restarts and reverts on failure.
    m_service.setTunMode(target);
    publish();

    std::exception_ptr failure;
    bool stopped = false;
    try {
        if (m_systemProxyOn)
            co_await m_service.clearSystemProxy();
        ++m_selectorEpoch;
        stopped = true;
        co_await m_service.stop();
        co_await m_service.connectWithNodeList(m_nodes, target, true);
        if (!self || m_disposed) {
            if (self)
                m_tunToggling = false;
            co_return;
        }
        setCoreRunning(true);
        if (m_systemProxyOn)
            co_await m_service.setSystemProxy();
        fetchSelectorInfo();
        syncTrayState();
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure path awaits, which a handler may not.
    if (failure) {
        if (!self)
            co_return;
        const QString text = failureText(failure);
        appLogger().w(log_tag::kHome + QStringLiteral("TUN switch failed: ") + text);
        // The core was stopped for the switch: it comes back as it was, on the same ports, so
        // the desktop's proxy setting never points at a port nobody answers on.
        bool restored = !stopped;
        if (stopped) {
            try {
                co_await m_service.connectWithNodeList(m_nodes, !target, true);
                restored = true;
            } catch (...) {
                if (!self)
                    co_return;
                appLogger().e(log_tag::kHome + QStringLiteral("restoring the core after a failed TUN switch failed: ")
                    + failureText(std::current_exception()));
            }
            if (!self)
                co_return;
        }
        m_service.setTunMode(!target);
        if (restored && m_systemProxyOn) {
            try {
                co_await m_service.setSystemProxy();
            } catch (...) {
                if (!self)
                    co_return;
            }
            if (!self)
                co_return;
        }
        if (!restored) {
            // Nothing runs: the proxy setting was given back before the stop and stays so.
            try {
                co_await m_service.clearSystemProxy();
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        m_systemProxyOn = m_systemProxyOn && m_service.systemProxyOn();
        if (!m_disposed) {
            setCoreRunning(restored);
            if (restored && stopped)
                fetchSelectorInfo();
            syncTrayState();
            emit showMessage(AppToast::Error, tunFailureMessage(failure, restored));
            publish();
        }
    }
    if (self) {
        m_tunToggling = false;
        publish();
    }
}

QString HomePageState::tunFailureMessage(const std::exception_ptr &failure, bool restored)
{
    if (!restored)
        return trKey(QStringLiteral(QT_TR_NOOP("home.tun_failed_offline")));
    try {
        std::rethrow_exception(failure);
    } catch (const SingboxError &error) {
        switch (error.kind()) {
        case SingboxError::Kind::AuthCancelled:
            return trKey(QStringLiteral(QT_TR_NOOP("home.admin_required")));
        case SingboxError::Kind::ElevationUnavailable:
            return error.text();
        case SingboxError::Kind::General:
            break;
        }
    } catch (...) {
    }
    // The reason (often the core's or the elevator's own words) is in the log; the user
    // hears what happened and what is true now, in one language.
    return trKey(QStringLiteral(QT_TR_NOOP("home.tun_failed_restored")));
}

QCoro::Task<> HomePageState::toggleHttpProxyTask()
{
    QPointer<HomePageState> self(this);
    const bool target = !m_systemProxyOn;
    m_systemProxyOn = target;
    publish();
    try {
        if (target)
            co_await m_service.setSystemProxy();
        else
            co_await m_service.clearSystemProxy();
        if (!self)
            co_return;
        fetchIpLocation();
        syncTrayState();
    } catch (...) {
        // The switch shows what is true again, and the user hears why.
        if (self && !m_disposed) {
            m_systemProxyOn = !target;
            publish();
            QString message = trKey(QStringLiteral(QT_TR_NOOP("singbox.system_proxy_failed")));
            try {
                std::rethrow_exception(std::current_exception());
            } catch (const SingboxError &error) {
                message = error.text();
            } catch (...) {
            }
            emit showMessage(AppToast::Error, message);
        }
    }
}

} // namespace corvana
