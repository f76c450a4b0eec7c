// The connect card's two switches: the system proxy and the enhanced (TUN) mode.
#include "screens/dash/home/home_page_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

namespace corvana {

// Restarts the core in the other TUN mode. The order matters: the system proxy is withdrawn while
// the core is down and set again only after the new core is up. Needs a running core, and the
// toggling flag turns away a second press until the restart has ended.
QCoro::Task<> HomePageState::toggleTunModeTask()
{
    if (!m_coreRunning || m_tunToggling)
        co_return;
    QPointer<HomePageState> self(this);
    m_tunToggling = true;
    const bool target = !m_service.tunMode();
    // The button shows the new state while the core restarts and reverts on failure.
    m_service.setTunMode(target);
    emit changed();

    std::exception_ptr failure;
    try {
        if (m_systemProxyOn)
            co_await m_service.clearSystemProxy();
        ++m_selectorEpoch;
        co_await m_service.stop();
        co_await m_service.connectWithNodes(m_nodes, target, true);
        if (!self || m_disposed) {
            // This early return skips the end of the method, so the flag has to be released here.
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
        // The proxy was withdrawn before the restart, so it is put back. An error here is
        // swallowed, which leaves the first failure as the one the user is told about.
        if (m_systemProxyOn && m_coreRunning) {
            try {
                co_await m_service.setSystemProxy();
            } catch (...) {
            }
        }
        // Checked again because restoring the proxy awaited, and the page may have closed during
        // it.
        if (self && !m_disposed) {
            // The target was the opposite of the old mode, so its negation restores what was set
            // before the press.
            m_service.setTunMode(!target);
            const QString text = failureText(failure);
            QString message;
            // The cause is recognised by its Chinese wording in the failure text: a cancelled
            // authorization gets its own message, a failed start of sing-box shows the text
            // itself, and the rest gets a general one. Changing those wordings where they are
            // thrown breaks this match.
            if (text.contains(QStringLiteral("取消了授权"))) {
                message = trKey(QStringLiteral(QT_TR_NOOP("home.admin_required")));
            } else if (text.contains(QStringLiteral("sing-box 启动失败"))) {
                message = text;
                // Cuts the first "Exception: ", which is 11 characters long, wherever it stands in
                // the text.
                if (const auto at = message.indexOf(QStringLiteral("Exception: ")); at >= 0)
                    message.remove(at, 11);
            } else {
                message = trKey(QStringLiteral(QT_TR_NOOP("home.toggle_failed")));
            }
            emit showMessage(AppToast::Error, message);
            emit changed();
        }
    }
    if (self) {
        m_tunToggling = false;
        emit changed();
    }
}

// Flips the switch first and then applies the setting, so the screen responds at once; the target
// is kept in a local for the way back.
QCoro::Task<> HomePageState::toggleHttpProxyTask()
{
    QPointer<HomePageState> self(this);
    const bool target = !m_systemProxyOn;
    m_systemProxyOn = target;
    emit changed();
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
        // The switch reverts without a message: the proxy setting simply did not change.
        if (self && !m_disposed) {
            m_systemProxyOn = !target;
            emit changed();
        }
    }
}

} // namespace corvana
