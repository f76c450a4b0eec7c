// The subscription cards: what they show and the renew and reset offers.
#include "screens/dash/home/home_page_state.h"

#include "base/translation.h"
#include "screens/dash/home/home_rules.h"

namespace corvana {

namespace {

// The traffic reset price is not in this list, so periodPrices never puts it forward as a renewal.
const char *const kPeriodKeys[] = {"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price",
    "three_year_price", "onetime_price"};

std::vector<home::PeriodPrice> periodPrices(const PlanData &plan)
{
    // Periods the plan has no price for are skipped, so the list may be empty. The test is on
    // presence, not on the amount, so a price of 0 is still handed on.
    std::vector<home::PeriodPrice> prices;
    for (const char *key : kPeriodKeys) {
        if (const auto price = plan.price(QString::fromLatin1(key)))
            prices.emplace_back(QString::fromLatin1(key), *price);
    }
    return prices;
}

QString expiryText(const SubscribeData &record, bool expired, bool dateOnly)
{
    // A record without an expiry date reads as unlimited whatever `expired` says.
    if (!record.expiredAt())
        return trKey(QStringLiteral(QT_TR_NOOP("home.unlimited")));
    QString when = record.expiredAtFormatted().value_or(QString());
    // Keeps the first ten characters, the length of a date written like 2030-01-31, and so drops a
    // time that follows it.
    if (dateOnly)
        when = when.left(10);
    return trKey(
        expired ? QStringLiteral(QT_TR_NOOP("home.expired_date")) : QStringLiteral(QT_TR_NOOP("home.expire_date")))
        .arg(when);
}

} // namespace

HomeCard HomePageState::card() const
{
    if (!m_subscribe)
        return {};
    const SubscribeData &record = *m_subscribe;
    const qint64 nowSecs = now().toSecsSinceEpoch();
    const bool expired = record.isExpired(now());
    const double usage = record.usagePercent();

    HomeCard card;
    card.planName = record.plan() ? record.plan()->name() : trKey(QStringLiteral(QT_TR_NOOP("home.unknown_plan")));
    card.badge = !record.expiredAt() ? QStringLiteral("traffic_pack")
                                     : (expired ? QStringLiteral("expired") : QStringLiteral("active"));
    card.usage = usage;
    card.usageTone = home::usageTone(usage);
    card.usageText = home::usagePercentText(usage);
    card.usedText = formatTraffic(record.usedTraffic());
    card.totalText = formatTraffic(record.transferEnable());
    card.expiryText = expiryText(record, expired, false);
    card.expiryDateText = expiryText(record, expired, true);
    card.resetText = record.resetDay()
        ? trKey(QStringLiteral(QT_TR_NOOP("traffic.reset_in_days"))).arg(*record.resetDay())
        : QString();
    card.hasDays = record.expiredAt() && !expired;
    card.daysLeft = card.hasDays ? home::daysLeft(*record.expiredAt(), nowSecs) : 0;
    card.urgent = expired || (card.hasDays && card.daysLeft <= 7);
    card.daysTone = card.daysLeft <= 7 ? QStringLiteral("error")
                                       : (card.daysLeft <= 30 ? QStringLiteral("warning") : QStringLiteral("primary"));
    const auto resetPrice = record.plan() ? record.plan()->resetPrice() : std::nullopt;
    card.showReset = home::resetOffered(usage, resetPrice);
    card.showRenew = record.plan() && home::renewOffered(record.expiredAt(), nowSecs, record.plan()->renew());
    return card;
}

std::optional<std::pair<QString, long long>> HomePageState::renewalOffer() const
{
    // The pair holds the period key first and the price second; renewPlan swaps them to fit the
    // signal.
    if (!m_subscribe || !m_subscribe->plan())
        return std::nullopt;
    return home::cheapestRenewal(periodPrices(*m_subscribe->plan()));
}

void HomePageState::renewPlan()
{
    const auto offer = renewalOffer();
    if (!offer)
        return;
    emit buySheetRequested(ShopPlan::subscribed(*m_subscribe->plan()), offer->second, offer->first, false);
}

void HomePageState::resetTraffic()
{
    if (!m_subscribe || !m_subscribe->plan())
        return;
    const auto price = m_subscribe->plan()->resetPrice();
    if (price.value_or(0) <= 0)
        return;
    emit buySheetRequested(ShopPlan::subscribed(*m_subscribe->plan()), *price, QStringLiteral("reset_price"), true);
}

QString HomePageState::uploadRateText() const
{
    return formatTraffic(m_uploadRate) + QStringLiteral("/s");
}

QString HomePageState::downloadRateText() const
{
    return formatTraffic(m_downloadRate) + QStringLiteral("/s");
}

} // namespace corvana
