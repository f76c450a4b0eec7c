#include "screens/dash/purchase/purchase_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "services/panel_paths.h"
#include "services/request.h"

namespace corvana {

PurchasePageState::PurchasePageState(QObject *parent)
    : BillingState(nullptr, parent)
{ }

PurchasePageState::PurchasePageState(PanelAccess &panel, QObject *parent)
    : BillingState(&panel, parent)
{ }

bool PurchasePageState::bothKinds() const
{
    bool packs = false;
    bool recurring = false;
    for (const PlanData &plan : m_plans)
        (plan.isTrafficPack() ? packs : recurring) = true;
    return packs && recurring;
}

void PurchasePageState::setFilter(int filter)
{
    filter = filter == 1 ? 1 : 0;
    if (m_filter != filter) {
        m_filter = filter;
        emit filterChanged();
        emit visiblePlansChanged();
    }
}

void PurchasePageState::setLoading(bool loading)
{
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void PurchasePageState::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
}

QList<ShopPlan> PurchasePageState::visiblePlans() const
{
    QList<ShopPlan> cards;
    const bool split = bothKinds();
    for (const PlanData &plan : m_plans) {
        if (split && plan.isTrafficPack() != (m_filter == 1))
            continue;
        cards.append(ShopPlan(plan));
    }
    return cards;
}

void PurchasePageState::refresh()
{
    fetchPlans();
}

QCoro::Task<> PurchasePageState::fetchPlans()
{
    // Every pull fetches; an answer overtaken by a later fetch is dropped, so a pull after a
    // hung request is not held up by it.
    const quint64 generation = ++m_generation;
    if (m_plans.isEmpty())
        setLoading(true);
    setError({});
    // Logged here rather than by the call: an overtaken fetch's failure is not logged.
    PanelCall call = PanelCall::get(panel_paths::kPlanFetch, QString(), QT_TR_NOOP("purchase.fetch_failed"));
    PanelOutcome outcome = co_await sendPanel(std::move(call));
    if (outcome.screenGone || generation != m_generation)
        co_return;
    QList<PlanData> plans;
    if (outcome.ok()) {
        try {
            // An answer without a plan list (a captive portal's page, a cut-off document) is a
            // failed fetch: the plans held stay, under the error.
            const json::Value payload = listData(*outcome.response);
            plans = plansFromPayload(&payload);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
    }
    setLoading(false);
    if (outcome.failure) {
        appLogger().w(log_tag::kShop + QStringLiteral("plan fetch failed: ") + failureText(outcome.failure));
        // The panel answered but failed (a 5xx without its own words): that is the server's
        // trouble, not the user's network.
        setError(failureMessage(outcome.failure,
            answeredWithServerError(outcome.failure) ? QT_TR_NOOP("network.server_error")
                                                     : QT_TR_NOOP("purchase.fetch_failed")));
    } else {
        m_plans = plans;
        emit plansChanged();
        emit visiblePlansChanged();
    }
    emit loadFinished(!outcome.failure);
}

} // namespace corvana
