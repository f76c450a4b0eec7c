#pragma once

#include "models/money.h"
#include "screens/panel_call_state.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// What the shop, the sheets and the order pages add to a panel screen: prices as the panel's
// currency, and payment addresses opened on the desktop or handed to the view.
class BillingState : public PanelCallState
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit BillingState(PanelAccess *panel, QObject *parent = nullptr);

    // "¥12" / "¥12.50" and the always-two-decimals "¥12.00" of the order pages.
    Q_INVOKABLE static QString priceText(qint64 fen) { return formatPriceCny(fen); }
    Q_INVOKABLE static QString moneyText(qint64 fen) { return formatPriceCnyFixed(fen); }

signals:
    // The desktop could not open this address: the view shows it to copy or scan.
    void showAddress(const QString &address);

protected:
    // Opens a payment address the panel handed over; an address with a scheme the client
    // does not open is refused with a message.
    void openAddress(const QString &address);
};

} // namespace corvana
