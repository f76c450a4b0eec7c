#include "screens/dash/purchase/billing_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/external_address.h"
#include "services/request.h"
#include "services/toast.h"

namespace corvana {

BillingState::BillingState(PanelAccess *panel, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
{ }

void BillingState::setPanel(PanelAccess *panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

std::shared_ptr<ApiClient> BillingState::client() const
{
    if (!m_panel)
        throw NotActivatedError();
    return m_panel->client();
}

void BillingState::showError(const char *key)
{
    emit showMessage(AppToast::Error, trKey(QString::fromLatin1(key)));
}

void BillingState::showSuccess(const char *key)
{
    emit showMessage(AppToast::Success, trKey(QString::fromLatin1(key)));
}

QString BillingState::failureMessage(std::exception_ptr failure, const char *fallbackKey)
{
    return extractErrorMessage(failure, trKey(QString::fromLatin1(fallbackKey)));
}

void BillingState::reportFailure(const QString &logLine, std::exception_ptr failure, const char *fallbackKey)
{
    if (!logLine.isEmpty())
        appLogger().e(logLine + failureText(failure));
    emit showMessage(AppToast::Error, failureMessage(failure, fallbackKey));
}

void BillingState::openAddress(const QString &address)
{
    if (openExternalAddress(address))
        return;
    // An address this client may open but nothing on the desktop opened (no browser, no
    // payment app): the user can still pay from another device.
    if (isOpenableAddress(address))
        emit showAddress(address.trimmed());
    else
        showError(QT_TR_NOOP("purchase.open_address_refused"));
}

} // namespace corvana
