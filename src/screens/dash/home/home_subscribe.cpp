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

// What the buy sheet needs to find and show the plan.
QVariantMap planSummary(const PlanData &plan)
{
    // There is no "json" member, so BuySheetState::begin takes its summary path and fetches the
    // plan's prices itself.
    return {{QStringLiteral("id"), plan.id()}, {QStringLiteral("name"), plan.name()},
        {QStringLiteral("content"), plan.content()}};
}

} // namespace

QVariantMap HomePageState::card() const
{
    // Without a subscription the map is empty, so a reader finds no keys at all rather than
    // default values.
    if (!m_subscribe)
        return {};
    const SubscribeData &record = *m_subscribe;
    const qint64 nowSecs = now().toSecsSinceEpoch();
    const bool expired = record.isExpired(now());
    const double usage = record.usagePercent();

    QVariantMap card;
    card.insert(QStringLiteral("planName"),
        record.plan() ? record.plan()->name() : trKey(QStringLiteral(QT_TR_NOOP("home.unknown_plan"))));
    // The missing expiry date is tested first, so such a record gets "traffic_pack" before the
    // expired flag is looked at.
    card.insert(QStringLiteral("badge"),
        !record.expiredAt() ? QStringLiteral("traffic_pack")
                            : (expired ? QStringLiteral("expired") : QStringLiteral("active")));
    card.insert(QStringLiteral("usage"), usage);
    card.insert(QStringLiteral("usageTone"), home::usageTone(usage));
    card.insert(QStringLiteral("usageText"), home::usagePercentText(usage));
    card.insert(QStringLiteral("usedText"), formatTraffic(record.usedTraffic()));
    card.insert(QStringLiteral("totalText"), formatTraffic(record.transferEnable()));
    card.insert(QStringLiteral("expiryText"), expiryText(record, expired, false));
    card.insert(QStringLiteral("expiryDateText"), expiryText(record, expired, true));
    card.insert(QStringLiteral("resetText"),
        record.resetDay() ? trKey(QStringLiteral(QT_TR_NOOP("traffic.reset_in_days"))).arg(*record.resetDay())
                          : QString());
    // The day count is worked out just for a date that has not passed; otherwise daysLeft is 0 and
    // hasDays tells the two kinds of 0 apart.
    const bool hasDays = record.expiredAt() && !expired;
    const long long days = hasDays ? home::daysLeft(*record.expiredAt(), nowSecs) : 0;
    card.insert(QStringLiteral("hasDays"), hasDays);
    card.insert(QStringLiteral("daysLeft"), days);
    // With 7 days left the card is urgent and its tone is "error"; 8 to 30 days give "warning"
    // without urgency, and 31 gives "primary".
    card.insert(QStringLiteral("urgent"), expired || (hasDays && days <= 7));
    card.insert(QStringLiteral("daysTone"),
        days <= 7 ? QStringLiteral("error") : (days <= 30 ? QStringLiteral("warning") : QStringLiteral("primary")));
    const auto resetPrice = record.plan() ? record.plan()->resetPrice() : std::nullopt;
    card.insert(QStringLiteral("showReset"), home::resetOffered(usage, resetPrice));
    card.insert(QStringLiteral("showRenew"),
        record.plan() && home::renewOffered(record.expiredAt(), nowSecs, record.plan()->renew()));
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
    // An offer exists only when the subscription and its plan do, which the dereferences below
    // rely on.
    const auto offer = renewalOffer();
    if (!offer)
        return;
    emit buySheetRequested(planSummary(*m_subscribe->plan()), offer->second, offer->first, false);
}

void HomePageState::resetTraffic()
{
    if (!m_subscribe || !m_subscribe->plan())
        return;
    const auto price = m_subscribe->plan()->resetPrice();
    // A missing price and a price of 0 both end here, so the sheet is not opened for a free reset.
    if (price.value_or(0) <= 0)
        return;
    // The final true puts the buy sheet in reset mode, where the renewal periods are hidden.
    emit buySheetRequested(planSummary(*m_subscribe->plan()), *price, QStringLiteral("reset_price"), true);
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
