#include "screens/dash/purchase/purchase_page_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "screens/dash/purchase/rich_content_parser.h"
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
        emit changed();
    }
}

QVariantList PurchasePageState::visiblePlans() const
{
    QVariantList cards;
    const bool split = bothKinds();
    for (qsizetype i = 0; i < m_plans.size(); ++i) {
        if (split && m_plans[i].isTrafficPack() != (m_filter == 1))
            continue;
        cards.append(planCard(m_plans[i], m_objects[i]));
    }
    return cards;
}

const PeriodInfo *PurchasePageState::cheapestPeriod(const PlanData &plan, int *pricedCount)
{
    const PeriodInfo *best = nullptr;
    Fen bestPrice = 0;
    int count = 0;
    for (const PeriodInfo &info : kPeriods) {
        if (!info.onPlanCard)
            continue;
        const Fen price = plan.price(info.period).value_or(0);
        if (price < 1)
            continue;
        ++count;
        if (!best || price < bestPrice) {
            best = &info;
            bestPrice = price;
        }
    }
    if (pricedCount)
        *pricedCount = count;
    return best;
}

QVariantMap PurchasePageState::planCard(const PlanData &plan, const json::Value &object)
{
    QVariantMap card{{QStringLiteral("id"), plan.id()}, {QStringLiteral("name"), plan.name()},
        {QStringLiteral("content"), plan.content()}, {QStringLiteral("transferEnable"), plan.transferEnable()},
        {QStringLiteral("soldOut"), plan.isSoldOut()}, {QStringLiteral("json"), QString::fromStdString(object.dump())},
        {QStringLiteral("rich"), RichContentParser::contentOf(plan.content())}};
    int priced = 0;
    const PeriodInfo *offer = cheapestPeriod(plan, &priced);
    card.insert(QStringLiteral("hasOffer"), offer != nullptr);
    if (offer) {
        const Fen price = *plan.price(offer->period);
        const QString priceText = formatPriceCny(price);
        card.insert(QStringLiteral("offerKey"), QString::fromLatin1(offer->key.data(), qsizetype(offer->key.size())));
        card.insert(QStringLiteral("offerPrice"), price);
        card.insert(QStringLiteral("offerLabel"), trKey(QString::fromLatin1(offer->labelKey)));
        card.insert(QStringLiteral("offerText"),
            priced == 1 ? priceText : trKey(QStringLiteral(QT_TR_NOOP("purchase.from_price"))).arg(priceText));
    }
    return card;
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
        m_loading = true;
    m_error.clear();
    emit changed();
    const QPointer<PurchasePageState> self(this);
    std::exception_ptr failure;
    QList<PlanData> plans;
    QList<json::Value> objects;
    try {
        const auto panelClient = client();
        const ApiResponse response = co_await panelClient->get(panel_paths::kPlanFetch);
        // An answer without a plan list (a captive portal's page, a cut-off document) is a
        // failed fetch: the plans held stay, under the error.
        const json::Value payload = listData(response);
        plans = plansFromPayload(&payload);
        for (const auto &item : payload) {
            if (item.is_object())
                objects.append(item);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (failure) {
        appLogger().w(log_tag::kShop + QStringLiteral("plan fetch failed: ") + failureText(failure));
        // The panel answered but failed (a 5xx without its own words): that is the server's
        // trouble, not the user's network.
        m_error = failureMessage(failure,
            answeredWithServerError(failure) ? QT_TR_NOOP("network.server_error")
                                             : QT_TR_NOOP("purchase.fetch_failed"));
    } else {
        m_plans = plans;
        m_objects = objects;
    }
    emit changed();
    emit loadFinished(!failure);
}

} // namespace corvana
