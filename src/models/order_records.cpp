/*
 * Turns order payloads into records, builds request bodies, and computes discounts, fees and the
 * amount due in fen. The functions share no state: a payload is checked for its kind, then a
 * fromJson() reader makes the record that does the arithmetic. Fields read by strictInteger()
 * throw json::InputError when they are of the wrong kind, while order amounts and statuses go
 * through orderAmount() and fall back to no value or to Unreadable. The fee comes first, from a
 * PaymentData, and amountDue() then joins it to the total.
 */
#include "models/order_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvana {

namespace {

// A field the record's table requires to be an integer: absent or null gives the default.
std::optional<long long> strictInteger(const json::Value &object, std::string_view key, const char *record)
{
    const json::Value *value = json::member(object, key);
    if (!value)
        return std::nullopt;
    // The parser keeps non-negative integers as unsigned, so one above 9223372036854775807 would
    // turn negative in the conversion; it throws just as a text or a real does.
    if (value->is_number_integer()
        && !(value->is_number_unsigned() && value->get<unsigned long long>() > 9223372036854775807ull))
        return value->get<long long>();
    throw json::InputError(std::string(record) + " \"" + std::string(key) + "\" is not an integer");
}

Fen saturatingAdd(Fen a, Fen b) noexcept
{
    Fen sum = 0;
    // An addition overflows only when both operands have the same sign, so the sign of a alone
    // tells which end of the range to return.
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? std::numeric_limits<Fen>::min() : std::numeric_limits<Fen>::max();
    return sum;
}

} // namespace

CouponData CouponData::fromJson(const json::Value &object)
{
    CouponData coupon;
    coupon.m_type = strictInteger(object, "type", "coupon").value_or(1);
    // A real is cut toward zero first, 1050.9 becoming 1050, so roundToFen() has nothing left to
    // round and only keeps the conversion in range. Without a "value" the coupon is still accepted
    // but takes nothing off.
    if (const json::Value *value = json::member(object, "value")) {
        if (value->is_number_integer())
            coupon.m_value = strictInteger(object, "value", "coupon");
        else if (value->is_number_float())
            coupon.m_value = roundToFen(std::trunc(value->get<double>()));
        else
            throw json::InputError("coupon \"value\" is not a number");
    }
    // A "limit_period" that is not a list leaves the coupon unrestricted, but an empty list is
    // kept and matches no period in appliesTo().
    if (const json::Value *limit = json::member(object, "limit_period"); limit && limit->is_array()) {
        QStringList keys;
        for (const auto &item : *limit)
            keys << json::qtext(&item);
        coupon.m_limitPeriod = keys;
    }
    return coupon;
}

Fen CouponData::discountAmount(Fen amount) const
{
    if (!m_value)
        return 0;
    if (m_type == 1)
        return std::min(amount, *m_value);
    // Exact in integers: the product is a whole number of hundredths, and rounding the
    // quotient half away from zero needs no real number.
    const __int128 product = static_cast<__int128>(amount) * *m_value;
    const __int128 magnitude = product < 0 ? -product : product;
    // Adding 50 before the division rounds the magnitude half up, and the sign goes back on
    // afterwards, so halves move away from zero: 5 percent of 1050 is 5250 hundredths, then 5300 /
    // 100 = 53.
    __int128 rounded = (magnitude + 50) / 100;
    if (product < 0)
        rounded = -rounded;
    // The product of two 64-bit values fits in 128 bits, but a hundredth of it may still exceed
    // Fen, so both ends are clamped before the cast.
    if (rounded > std::numeric_limits<Fen>::max())
        return std::numeric_limits<Fen>::max();
    if (rounded < std::numeric_limits<Fen>::min())
        return std::numeric_limits<Fen>::min();
    return static_cast<Fen>(rounded);
}

bool CouponData::appliesTo(const QString &periodKey) const
{
    return !m_limitPeriod || m_limitPeriod->contains(periodKey);
}

PaymentData PaymentData::fromJson(const json::Value &object)
{
    PaymentData method;
    method.m_id = strictInteger(object, "id", "payment method").value_or(0);
    method.m_name = json::qtext(object, "name");
    method.m_feeFixed = json::numberOf(json::member(object, "handling_fee_fixed"));
    method.m_feePercent = json::numberOf(json::member(object, "handling_fee_percent"));
    return method;
}

Fen PaymentData::totalFee(Fen amount) const
{
    const double percent = m_feePercent.value_or(0.0);
    const double fixed = m_feeFixed.value_or(0.0);
    // A missing part counts as 0. With 2.5 percent and 30 fixed, 10000 fen cost 10000 × 2.5 / 100
    // + 30 = 280 fen.
    return roundToFen(static_cast<double>(amount) * percent / 100.0 + fixed);
}

OrderDetail OrderDetail::fromJson(const json::Value &object)
{
    OrderDetail detail;
    detail.totalAmount = orderAmount(json::member(object, "total_amount"));
    detail.balanceAmount = orderAmount(json::member(object, "balance_amount"));
    detail.surplusAmount = orderAmount(json::member(object, "surplus_amount"));
    detail.refundAmount = orderAmount(json::member(object, "refund_amount"));
    detail.bounus = orderAmount(json::member(object, "bounus"));
    detail.getAmount = orderAmount(json::member(object, "get_amount"));
    return detail;
}

long long orderStatusOf(const json::Value &order)
{
    const json::Value *status = json::member(order, "status");
    if (!status)
        return OrderStatus::Pending;
    // A decimal text is read too, so "2" counts as Cancelled; only what orderAmount() cannot read,
    // such as true, becomes Unreadable.
    return orderAmount(status).value_or(OrderStatus::Unreadable);
}

std::optional<CouponData> couponFromPayload(const json::Value *payload)
{
    if (!payload || !payload->is_object())
        return std::nullopt;
    return CouponData::fromJson(*payload);
}

QList<json::Value> ordersFromPayload(const json::Value *payload)
{
    QList<json::Value> orders;
    if (!payload || !payload->is_array())
        return orders;
    for (const auto &item : *payload) {
        if (item.is_object())
            orders.append(item);
    }
    return orders;
}

QStringList pendingTradeNumbers(const json::Value *ordersPayload)
{
    QStringList tradeNumbers;
    if (!ordersPayload || !ordersPayload->is_array())
        return tradeNumbers;
    for (const auto &item : *ordersPayload) {
        // Stricter than orderStatusOf(): a missing status is skipped here rather than taken as
        // pending, and 0.5 does not pass, though truncation would make it 0.
        const json::Value *status = json::member(item, "status");
        // Numerically 0 (0.0 too); a text "0" is not a status the panel writes.
        if (!status || !status->is_number() || status->get<double>() != 0.0)
            continue;
        const QString tradeNo = json::qtext(item, "trade_no");
        if (!tradeNo.isEmpty())
            tradeNumbers << tradeNo;
    }
    return tradeNumbers;
}

QString tradeNoFromPayload(const json::Value *payload)
{
    if (!payload || !payload->is_string())
        throw json::InputError("order answer carries no trade number");
    return json::qtext(payload);
}

OrderDetail orderDetailFromPayload(const json::Value *payload)
{
    if (!payload || !payload->is_object())
        throw json::InputError("order detail is not a JSON object");
    return OrderDetail::fromJson(*payload);
}

std::optional<QList<PaymentData>> paymentMethodsFromPayload(const json::Value *payload)
{
    QList<PaymentData> methods;
    if (!payload || payload->is_null())
        return methods;
    if (!payload->is_array())
        return std::nullopt;
    for (const auto &item : *payload) {
        if (item.is_object())
            methods.append(PaymentData::fromJson(item));
    }
    return methods;
}

bool isStillPending(const json::Value *checkPayload)
{
    // Null has to be told apart from unreadable: both leave this without a value, yet null means
    // pending and an unreadable answer, such as true, does not.
    const auto status = orderAmount(checkPayload);
    if (!checkPayload || checkPayload->is_null())
        return true;
    return status && *status == OrderStatus::Pending;
}

json::Value couponCheckBody(const QString &typedCode, long long planId)
{
    json::Value body = json::Value::object();
    // Trimmed the same way in planOrderBody(), so one typed code gives the same text in the check
    // and in the order.
    body["code"] = typedCode.trimmed().toStdString();
    body["plan_id"] = planId;
    return body;
}

json::Value planOrderBody(long long planId, const QString &periodKey, const std::optional<QString> &validatedCouponCode)
{
    json::Value body = json::Value::object();
    body["plan_id"] = planId;
    body["period"] = periodKey.toStdString();
    if (validatedCouponCode)
        body["coupon_code"] = validatedCouponCode->trimmed().toStdString();
    return body;
}

json::Value depositOrderBody(Fen amount)
{
    json::Value body = json::Value::object();
    body["plan_id"] = 0;
    body["period"] = "deposit";
    body["deposit_amount"] = amount;
    return body;
}

CheckoutOutcome interpretCheckout(const json::Value *payload, CheckoutPlace place)
{
    if (!payload || !payload->is_string())
        return {};
    const QString text = json::qtext(payload);
    if (place == CheckoutPlace::Sheet && !text.startsWith(QLatin1String("http")))
        return {};
    return {text};
}

Fen sheetFee(const std::optional<OrderDetail> &detail, const PaymentData *method)
{
    if (!detail || !method)
        return 0;
    // A total of 0 still carries the fixed part here, so 50 fixed gives 50; detailPageFee() gives
    // 0 for the same total.
    return method->totalFee(detail->totalAmount.value_or(0));
}

Fen detailPageFee(Fen total, const PaymentData *method)
{
    if (!method || total <= 0)
        return 0;
    return method->totalFee(total);
}

Fen amountDue(Fen total, Fen fee) noexcept
{
    return saturatingAdd(total, fee);
}

} // namespace corvana
