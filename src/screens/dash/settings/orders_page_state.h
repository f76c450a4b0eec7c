#pragma once

#include "screens/dash/purchase/billing_views.h"
#include "screens/dash/support/panel_page_state.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace corvana {

// The order list: every order the panel holds for the user, in the panel's order.
class OrdersPageState : public PanelListPageState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<corvana::OrderSummary> orders READ orders NOTIFY ordersChanged)
public:
    explicit OrdersPageState(QObject *parent = nullptr);
    explicit OrdersPageState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] QList<OrderSummary> orders() const { return m_orders; }

    Q_INVOKABLE void reload();
    QCoro::Task<> load();

signals:
    void ordersChanged();

private:
    void followOrders();

    QList<OrderSummary> m_orders;
    QMetaObject::Connection m_ordersConnection;
};

} // namespace corvana
