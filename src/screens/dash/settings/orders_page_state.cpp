/*
 * Keeps the order list as ready-made display rows and fetches it again when the panel announces
 * changed orders. Both constructors call followOrders(), which ties load() to the current panel
 * and moves that tie when the panel changes. load() fetches the list, rebuilds the rows through
 * the orderview helpers, then signals the view and finishes the load.
 */
#include "screens/dash/settings/orders_page_state.h"

#include "base/log_tags.h"
#include "base/translation.h"
#include "models/money.h"
#include "models/order_records.h"
#include "screens/dash/settings/order_presentation.h"
#include "services/panel_paths.h"

namespace corvana {

OrdersPageState::OrdersPageState(QObject *parent)
    : PanelListPageState(nullptr, parent)
{
    followOrders();
}

OrdersPageState::OrdersPageState(PanelAccess &panel, QObject *parent)
    : PanelListPageState(&panel, parent)
{
    followOrders();
}

void OrdersPageState::followOrders()
{
    // An order paid or cancelled on its own page shows its new state here without a pull.
    const auto follow = [this] {
        // The old link is cut first; otherwise a former panel could keep triggering loads, and
        // following the same panel again would load twice per change.
        QObject::disconnect(m_ordersConnection);
        if (PanelAccess *access = panel())
            m_ordersConnection = connect(access, &PanelAccess::ordersChanged, this, [this] { load(); });
    };
    connect(this, &PanelCallState::panelChanged, this, follow);
    // Covers a panel that is already set at construction.
    follow();
}

void OrdersPageState::reload()
{
    load();
}

QCoro::Task<> OrdersPageState::load()
{
    // A pull or a retry while the list is loading joins the load already running.
    if (fetching())
        co_return;
    const QString logLine = log_tag::kOrders + QStringLiteral("list failed: ");
    const std::optional<json::Value> list = co_await fetchList(panel_paths::kOrderFetch, logLine);
    // Without a list the rows already held stay as they are.
    if (!list)
        co_return;
    m_orders.clear();
    for (const json::Value &order : ordersFromPayload(&*list)) {
        const auto look = orderview::listStatus(orderview::statusOf(order));
        m_orders.append({json::qtext(order, "trade_no"), trKey(QString::fromLatin1(look.labelKey)),
            QString::fromLatin1(look.tone), orderview::planName(order), orderview::periodText(order),
            orderview::timeText(order), formatPriceCnyFixed(orderview::amountOf(order, "total_amount"))});
    }
    emit ordersChanged();
    finishLoad();
}

} // namespace corvana
