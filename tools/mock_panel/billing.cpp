/*
 * Rewrites stored plans for the XBoard dialect and applies a paid order to its user. payOrder
 * marks the order first, then finds the user and plan through the DataStore and edits the user
 * record in place, with periodSeconds giving the length of the purchase. planForDialect builds a
 * new object and leaves the stored plan as it is. intMember and truthy turn missing or wrongly
 * typed values into a default instead of throwing.
 */
#include "records.h"

#include <cstdio>
#include <string>

namespace mockpanel {

namespace {

// Plans state transfer_enable in gigabytes and users in bytes, so a plan of 200 gives
// 214748364800.
constexpr std::int64_t kGigabyte = 1024LL * 1024 * 1024;

// Flat period key → the key of XBoard's "prices" object.
constexpr std::pair<const char *, const char *> kPriceKeys[] = {
    {"month_price", "monthly"},
    {"quarter_price", "quarterly"},
    {"half_year_price", "half_yearly"},
    {"year_price", "yearly"},
    {"two_year_price", "two_yearly"},
    {"three_year_price", "three_yearly"},
    {"onetime_price", "onetime"},
    {"reset_price", "reset_traffic"},
};

// Fen as the yuan text a decimal column serialises to: 1999 → "19.99".
std::string yuanText(std::int64_t fen)
{
    char buffer[32];
    std::snprintf(
        buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(fen / 100), static_cast<long long>(fen % 100));
    return buffer;
}

bool truthy(const Json &value)
{
    return (value.is_number() && value.get<double>() != 0) || (value.is_boolean() && value.get<bool>());
}

} // namespace

std::int64_t intMember(const Json &record, const char *key, std::int64_t fallback)
{
    if (!record.is_object())
        return fallback;
    const auto it = record.find(key);
    return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

Json planForDialect(const Json &plan, Dialect dialect, bool legacyPrices)
{
    if (dialect == Dialect::V2Board)
        return plan;
    Json out = Json::object();
    Json prices = Json::object();
    for (const auto &[key, value] : plan.items()) {
        bool isPrice = false;
        for (const auto &[flat, named] : kPriceKeys) {
            if (key == flat) {
                isPrice = true;
                // isPrice is set before this type check, so a null price is dropped from both
                // forms instead of being copied as an ordinary member.
                if (value.is_number_integer()) {
                    prices[named] = yuanText(value.get<std::int64_t>());
                    // The flat copy goes through text and back, which makes it a floating-point
                    // fen amount.
                    if (legacyPrices)
                        out[key] = std::stod(yuanText(value.get<std::int64_t>())) * 100.0;
                }
            }
        }
        if (isPrice)
            continue;
        if (key == "show" || key == "renew")
            out[key] = truthy(value);
        else
            out[key] = value;
    }
    out["sell"] = truthy(plan.value("show", Json()));
    out["tags"] = Json::array();
    out["prices"] = std::move(prices);
    return out;
}

// Day counts are fixed, so a month is 30 days or 2592000 seconds whatever the calendar says.
// onetime_price and unknown periods give nothing, which payOrder turns into an account without
// expiry.
std::optional<std::int64_t> periodSeconds(const std::string &period)
{
    constexpr std::int64_t day = 86400;
    if (period == "month_price")
        return 30 * day;
    if (period == "quarter_price")
        return 90 * day;
    if (period == "half_year_price")
        return 180 * day;
    if (period == "year_price")
        return 365 * day;
    if (period == "two_year_price")
        return 730 * day;
    if (period == "three_year_price")
        return 1095 * day;
    return std::nullopt;
}

// An empty result means success, a text is the refusal. A missing status reads as -1 and is
// refused like any other than 0. The order is marked before the lookups, so one whose user or plan
// is gone still ends as paid and leaves the account alone.
std::optional<std::string> payOrder(DataStore &store, Json &order, int status)
{
    if (intMember(order, "status", -1) != 0)
        return "订单不存在或已支付";
    const std::int64_t now = DataStore::currentTime();
    order["status"] = status;
    order["paid_at"] = now;
    order["updated_at"] = now;
    order["callback_no"] = "mock-" + order.value("trade_no", std::string());

    Json *user = store.userById(intMember(order, "user_id"));
    if (!user)
        return std::nullopt;
    const std::string period = order.value("period", std::string());
    if (period == "deposit") {
        const std::int64_t credited = order.value("get_amount", Json()).is_number_integer()
            ? intMember(order, "get_amount")
            : intMember(order, "total_amount") + intMember(order, "bounus");
        (*user)["balance"] = intMember(*user, "balance") + credited;
        return std::nullopt;
    }
    if (period == "reset_price") {
        (*user)["u"] = 0;
        (*user)["d"] = 0;
        return std::nullopt;
    }
    const Json *plan = store.findOne("plans", "id", order.value("plan_id", Json()));
    if (!plan)
        return std::nullopt;
    const std::int64_t planId = intMember(*plan, "id");
    const bool samePlan = intMember(*user, "plan_id", -1) == planId;
    // Read before expired_at is overwritten below. A null expiry reads as 0 and counts as lapsed,
    // which restarts the traffic counters.
    const std::int64_t expiry = intMember(*user, "expired_at", 0);
    // With 10 days left on the same plan, month_price gives 40 days from now; a lapsed or
    // different plan gives 30.
    if (const auto seconds = periodSeconds(period))
        (*user)["expired_at"] = (samePlan && expiry > now ? expiry : now) + *seconds;
    else
        (*user)["expired_at"] = nullptr;
    // A renewal keeps the traffic used so far; a new or changed plan starts from zero.
    if (!samePlan || expiry <= now) {
        (*user)["u"] = 0;
        (*user)["d"] = 0;
    }
    (*user)["plan_id"] = planId;
    (*user)["transfer_enable"] = intMember(*plan, "transfer_enable") * kGigabyte;
    return std::nullopt;
}

} // namespace mockpanel
