#pragma once

#include "screens/dash/support/panel_page_state.h"

#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace corvana {

// The order list: every order the panel holds for the user, in the panel's order.
class OrdersPageState : public PanelListPageState
{
    Q_OBJECT
    QML_ELEMENT
    // One map per order: tradeNo, statusLabel, statusTone, periodText, timeText, totalText.
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed)
public:
    explicit OrdersPageState(QObject *parent = nullptr);
    explicit OrdersPageState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] QVariantList orders() const { return m_orders; }

    Q_INVOKABLE void reload();
    QCoro::Task<> load();

signals:
    void changed();

private:
    void followOrders();

    QVariantList m_orders;
    QMetaObject::Connection m_ordersConnection;
};

} // namespace corvana
