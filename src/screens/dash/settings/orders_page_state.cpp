#include "screens/dash/settings/orders_page_state.h"

#include "base/translation.h"
#include "screens/dash/settings/order_presentation.h"
#include "services/billing_calls.h"

namespace corvana {

OrdersPageState::OrdersPageState(QObject *parent)
    : BillingState(nullptr, parent)
{ }

OrdersPageState::OrdersPageState(PanelAccess &panel, QObject *parent)
    : BillingState(&panel, parent)
{ }

void OrdersPageState::reload()
{
    load();
}

QCoro::Task<> OrdersPageState::load()
{
    if (m_running)
        co_return;
    m_running = true;
    m_loading = true;
    m_error.clear();
    emit changed();
    const QPointer<OrdersPageState> self(this);
    std::exception_ptr failure;
    QList<json::Value> orders;
    try {
        const auto panelClient = client();
        orders = co_await billing::fetchOrders(panelClient);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_running = false;
    m_loading = false;
    if (failure) {
        m_error = failureMessage(failure, QT_TR_NOOP("common.load_failed"));
    } else {
        m_orders.clear();
        for (const json::Value &order : orders) {
            const auto look = orderview::listStatus(orderview::statusOf(order));
            m_orders.append(QVariantMap{{QStringLiteral("tradeNo"), json::qtext(order, "trade_no")},
                {QStringLiteral("statusLabel"), trKey(QString::fromLatin1(look.labelKey))},
                {QStringLiteral("statusTone"), QString::fromLatin1(look.tone)},
                {QStringLiteral("periodText"), orderview::periodText(order)},
                {QStringLiteral("timeText"), orderview::timeText(order)},
                {QStringLiteral("totalText"), formatPriceCnyFixed(orderview::amountOf(order, "total_amount"))}});
        }
    }
    emit changed();
    emit loadFinished(!failure);
}

} // namespace corvana
