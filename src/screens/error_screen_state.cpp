/*
 * Backs the error screen with its list of tips and the copying of the log. The live-chat switch
 * starts from the build's configuration, can be changed through its property and decides whether
 * the contact tip is listed.
 */
#include "screens/error_screen_state.h"

#include "base/app_logger.h"
#include "services/crisp_helper.h"
#include "services/localization.h"
#include "services/toast.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvana {

ErrorScreenState::ErrorScreenState(QObject *parent)
    : QObject(parent)
{ }

void ErrorScreenState::setLiveChatEnabled(bool enabled)
{
    if (m_liveChatEnabled == enabled)
        return;
    m_liveChatEnabled = enabled;
    emit liveChatEnabledChanged();
}

bool ErrorScreenState::liveChatConfigured()
{
    return CrispHelper::isEnabled();
}

// Built anew on each call, so liveChatEnabledChanged must go out for a view to pick up the changed
// list.
QStringList ErrorScreenState::tipKeys() const
{
    QStringList keys = {QStringLiteral(QT_TR_NOOP("error_page.tip_wifi")),
        QStringLiteral(QT_TR_NOOP("error_page.tip_browser")), QStringLiteral(QT_TR_NOOP("error_page.tip_vpn"))};
    if (m_liveChatEnabled)
        keys << QStringLiteral(QT_TR_NOOP("error_page.tip_contact"));
    return keys;
}

void ErrorScreenState::copyLog()
{
    const auto compressed = LogBuffer::instance().exportCompressed();
    // With nothing to export, the clipboard keeps what it held.
    if (!compressed) {
        emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("error_page.no_log"))));
        return;
    }
    QGuiApplication::clipboard()->setText(*compressed);
    emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("error_page.log_copied"))));
}

} // namespace corvana
