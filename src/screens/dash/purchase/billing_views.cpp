#include "screens/dash/purchase/billing_views.h"

#include "base/translation.h"

namespace corvana {

namespace {

// The card's offer: the cheapest priced period, the earlier one on equal prices.
const PeriodInfo *cheapestPeriod(const PlanData &plan, int &pricedCount)
{
    const PeriodInfo *best = nullptr;
    Fen bestPrice = 0;
    pricedCount = 0;
    for (const PeriodInfo &info : kPeriods) {
        if (!info.onPlanCard)
            continue;
        const Fen price = plan.price(info.period).value_or(0);
        if (price < 1)
            continue;
        ++pricedCount;
        if (!best || price < bestPrice) {
            best = &info;
            bestPrice = price;
        }
    }
    return best;
}

} // namespace

ShopPlan::ShopPlan(PlanData plan)
    : m_plan(std::move(plan))
{
    int priced = 0;
    const PeriodInfo *offer = cheapestPeriod(m_plan, priced);
    if (!offer)
        return;
    offerPrice = *m_plan.price(offer->period);
    const QString priceText = formatPriceCny(offerPrice);
    offerKey = QString::fromLatin1(offer->key.data(), qsizetype(offer->key.size()));
    offerLabel = trKey(QString::fromLatin1(offer->labelKey));
    offerText = priced == 1 ? priceText : trKey(QStringLiteral(QT_TR_NOOP("purchase.from_price"))).arg(priceText);
}

ShopPlan ShopPlan::subscribed(PlanData plan)
{
    ShopPlan shown(std::move(plan));
    shown.m_pricesKnown = false;
    return shown;
}

} // namespace corvana
