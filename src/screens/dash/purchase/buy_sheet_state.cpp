/*
 * Keeps the choices made before an order exists and turns them into the order body. begin() sets
 * plan, period and price together, selectPeriod() and checkCoupon() change them, and submit()
 * hands the result to the inherited placeOrder(). When the plan comes without its other prices,
 * completePlan() swaps in the matching plan from the panel's list. The total is derived on demand
 * from m_periodFen and m_coupon, so a change to either has to emit couponChanged.
 */
#include "screens/dash/purchase/buy_sheet_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/billing_calls.h"

#include <algorithm>

namespace corvana {

BuySheetState::BuySheetState(QObject *parent)
    : OrderSheetState(nullptr, parent)
{ }

BuySheetState::BuySheetState(PanelAccess &panel, QObject *parent)
    : OrderSheetState(&panel, parent)
{ }

void BuySheetState::begin(const ShopPlan &plan, qint64 price, const QString &periodKey, bool showResetPrice)
{
    begin(plan.plan(), price, periodKey, showResetPrice);
    if (plan.pricesKnown())
        return;
    // The caller's period is offered at once and the others join when the panel's plan list
    // has come.
    m_pricesKnown = false;
    // The other overload raised m_pricesKnown and has already signalled, so the flag is lowered
    // after it and planChanged sent again to make views reread periods().
    emit planChanged();
    completePlan(m_plan.id());
}

void BuySheetState::begin(const PlanData &plan, Fen price, const QString &periodKey, bool showResetPrice)
{
    m_plan = plan;
    m_resetMode = showResetPrice;
    m_pricesKnown = true;
    m_periodKey = periodKey;
    m_periodFen = price;
    emit planChanged();
    emit periodChanged();
    emit couponChanged();
}

QCoro::Task<> BuySheetState::completePlan(long long planId)
{
    // The sheet can be destroyed while the fetch is suspended; members are touched only after this
    // pointer is tested.
    const QPointer<BuySheetState> self(this);
    try {
        const auto panelClient = client();
        const QList<PlanData> plans = co_await billing::fetchPlans(panelClient);
        if (!self)
            co_return;
        const auto found
            = std::find_if(plans.begin(), plans.end(), [planId](const PlanData &p) { return p.id() == planId; });
        // A plan missing from the list leaves m_pricesKnown false, so periods() keeps offering the
        // caller's period alone.
        if (found != plans.end()) {
            m_plan = *found;
            m_pricesKnown = true;
            emit planChanged();
        }
    } catch (...) {
        // The period the caller offered stays the only one; ordering it still works.
    }
}

QList<PeriodOption> BuySheetState::periods() const
{
    QList<PeriodOption> list;
    const auto add = [&list](const PeriodInfo &info, Fen price) {
        list.append({trKey(QString::fromLatin1(info.labelKey)),
            QString::fromLatin1(info.key.data(), qsizetype(info.key.size())), price, formatPriceCny(price)});
    };
    if (!m_pricesKnown) {
        // An unknown key or a price below 1 gives an empty list.
        if (const PeriodInfo *info = periodByKey(m_periodKey); info && m_periodFen >= 1)
            add(*info, m_periodFen);
        return list;
    }
    for (const PeriodInfo &info : kPeriods) {
        const bool reset = info.period == Period::ResetTraffic;
        // Reset mode lists the traffic reset alone; otherwise that is the one period left out
        // here.
        if (reset != m_resetMode)
            continue;
        // Deposit and periods without a price both become 0, which the test below drops.
        const Fen price = info.period == Period::Deposit ? 0 : m_plan.price(info.period).value_or(0);
        if (price >= 1)
            add(info, price);
    }
    return list;
}

void BuySheetState::setCouponCode(const QString &code)
{
    if (m_couponCode != code) {
        m_couponCode = code;
        emit couponCodeChanged();
    }
}

qint64 BuySheetState::discount() const
{
    return m_coupon ? m_coupon->discountAmount(m_periodFen) : 0;
}

qint64 BuySheetState::total() const
{
    // With a price of 1000 and a discount of 1200, -200 becomes 0. The inner max keeps the upper
    // bound from falling below 0, since std::clamp is undefined when its bounds are reversed.
    return std::clamp<Fen>(m_periodFen - discount(), 0, std::max<Fen>(m_periodFen, 0));
}

void BuySheetState::selectPeriod(const QString &key)
{
    // Only a period on offer can be chosen, and its price is taken from the same list; another key
    // changes nothing.
    for (const PeriodOption &period : periods()) {
        if (period.key != key)
            continue;
        m_periodKey = key;
        m_periodFen = period.price;
        if (m_coupon && !m_coupon->appliesTo(key)) {
            m_coupon.reset();
            m_couponMessage = trKey(QStringLiteral(QT_TR_NOOP("purchase.coupon_cleared")));
        }
        emit periodChanged();
        // Sent even without a coupon, because total and discount depend on the new price and
        // notify through this signal.
        emit couponChanged();
        return;
    }
}

void BuySheetState::validateCoupon()
{
    checkCoupon();
}

QCoro::Task<> BuySheetState::checkCoupon()
{
    const QString code = m_couponCode.trimmed();
    if (code.isEmpty() || m_validating)
        co_return;
    m_validating = true;
    // The earlier coupon goes before the request starts, so the total shows the undiscounted price
    // while the check runs.
    m_coupon.reset();
    m_couponMessage.clear();
    emit couponChanged();
    const long long planId = m_plan.id();
    const auto check
        = [code, planId](std::shared_ptr<ApiClient> api) { return billing::checkCoupon(std::move(api), code, planId); };
    const auto outcome
        = co_await sendService<std::optional<CouponData>>(check, QString(), QT_TR_NOOP("purchase.coupon_invalid"));
    // Must come before any member is touched, as the object may no longer exist.
    if (outcome.screenGone)
        co_return;
    m_validating = false;
    const std::optional<CouponData> coupon = outcome.ok() ? *outcome.value : std::nullopt;
    if (!outcome.ok()) {
        // m_periodKey is read after the wait, so the coupon is tested against the period selected
        // by then. An answer that succeeds without a coupon reaches the last branch and leaves
        // m_coupon empty with no message.
        m_couponMessage = outcome.error;
    } else if (coupon && !coupon->appliesTo(m_periodKey)) {
        m_couponMessage = trKey(QStringLiteral(QT_TR_NOOP("purchase.coupon_not_applicable")));
    } else {
        m_coupon = coupon;
    }
    emit couponChanged();
}

void BuySheetState::submitOrder()
{
    submit();
}

QCoro::Task<> BuySheetState::submit()
{
    std::optional<QString> code;
    if (m_coupon)
        code = m_couponCode.trimmed();
    json::Value body = planOrderBody(m_plan.id(), m_periodKey, code);
    QString logLine = QStringLiteral("order creation failed: ");
    co_await placeOrder(std::move(body), std::move(logLine), true);
}

} // namespace corvana
