#include "screens/dash/purchase/billing_state.h"

#include "base/translation.h"
#include "services/external_address.h"

namespace corvana {

BillingState::BillingState(PanelAccess *panel, QObject *parent)
    : PanelCallState(panel, parent)
{ }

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
