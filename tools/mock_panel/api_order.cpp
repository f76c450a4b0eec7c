/*
 * Serves the order life cycle for a signed-in user: placing, listing, checking, cancelling and
 * paying, plus the list of payment methods. orderSave builds a row with status 0 and returns its
 * trade number, which the later calls use to find the row again through ownOrder. Balance is spent
 * when the order is saved, so orderCancel has to return it. orderCheckout either settles an order
 * with nothing left to pay or records the chosen method and answers where to pay. Amounts are
 * whole fen throughout.
 */
#include "records.h"
#include "route_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace mockpanel {

namespace {

// These names serve both as the accepted "period" values and as the price fields of a plan, so
// orderSave can read the price with the period itself as the key.
constexpr const char *kPlanPeriods[] = {"month_price", "quarter_price", "half_year_price", "year_price",
    "two_year_price", "three_year_price", "onetime_price", "reset_price"};

// Flags may be stored as 1/0 or true/false. Null, texts and other kinds count as false, even the
// text "1".
bool truthy(const Json &value)
{
    return (value.is_number() && value.get<double>() != 0) || (value.is_boolean() && value.get<bool>());
}

// A digit text, or nothing for anything else ("12.5", "", "-3", "abc").
std::optional<std::int64_t> wholeNumber(const std::string &text)
{
    // Fifteen digits stay well inside 64 bits, so stoll below cannot overflow or throw.
    if (text.empty() || text.size() > 15
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(text);
}

// The panels' trade numbers: the UTC time to the second and random digits.
std::string newTradeNo(DataStore &store)
{
    const std::time_t now = DataStore::currentTime();
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &parts);
    char digits[8];
    // The remainder keeps the number within five digits and the padding fills it up: hex 2a is 42
    // and prints as 00042.
    std::snprintf(digits, sizeof digits, "%05lu", std::strtoul(store.randomHex(3).c_str(), nullptr, 16) % 100000);
    return std::string(stamp) + digits;
}

// Matches the owner as well as the number, so another user's order looks the same as an unknown
// one. The result points at the stored row, and changes made through it are kept.
Json *ownOrder(PanelContext &ctx, const ApiRequest &request, const std::string &tradeNo)
{
    for (Json &order : ctx.store.collection("orders")) {
        if (order.is_object() && order.value("trade_no", Json()) == tradeNo
            && intMember(order, "user_id") == request.userId)
            return &order;
    }
    return nullptr;
}

// An order as the panels answer it: the row with its plan (the stored row, prices in fen).
Json orderAnswer(PanelContext &ctx, const Json &order)
{
    Json out = order;
    const Json *plan = ctx.store.findOne("plans", "id", order.value("plan_id", Json()));
    // The plan goes into the copy only. An order whose plan is not found, as with a deposit's
    // plan_id 0, answers null.
    out["plan"] = plan ? *plan : Json(nullptr);
    return out;
}

// Needs a plan and an expiry that is either absent, meaning no end, or still ahead; an expiry
// equal to now no longer counts.
bool planActive(const Json &user)
{
    if (!user.value("plan_id", Json()).is_number_integer())
        return false;
    const Json expiry = user.value("expired_at", Json());
    return !expiry.is_number_integer() || expiry.get<std::int64_t>() > DataStore::currentTime();
}

Reply orderSave(const ApiRequest &request, PanelContext &ctx)
{
    Json &user = *ctx.store.userById(request.userId);
    const std::string period = request.trimmed("period");
    if (period.empty())
        return Reply::invalid("周期不能为空");
    // A user may hold one open order at a time; status 0 or 1 blocks a new one until it is paid or
    // cancelled.
    for (const Json &order : ctx.store.collection("orders")) {
        const std::int64_t status = intMember(order, "status", -1);
        if (intMember(order, "user_id") == request.userId && (status == 0 || status == 1))
            return Reply::error("您有未付款或开通中的订单，请稍后再试或将其取消");
    }

    const std::int64_t now = DataStore::currentTime();
    // The row stays local until the end of the function, so the refusals below store no order.
    Json order = Json::object();
    order["id"] = ctx.store.nextId("orders");
    order["user_id"] = request.userId;
    order["plan_id"] = 0;
    order["coupon_id"] = nullptr;
    order["payment_id"] = nullptr;
    order["type"] = 1;
    order["period"] = period;
    order["trade_no"] = newTradeNo(ctx.store);
    order["callback_no"] = nullptr;
    order["total_amount"] = 0;
    for (const char *key : {"handling_amount", "discount_amount", "surplus_amount", "refund_amount", "balance_amount",
             "bounus", "get_amount"})
        order[key] = nullptr;
    order["status"] = 0;
    order["paid_at"] = nullptr;
    order["created_at"] = now;
    order["updated_at"] = now;

    if (period == "deposit") {
        const auto amount = wholeNumber(request.trimmed("deposit_amount"));
        if (!amount || *amount <= 0)
            return Reply::invalid("充值金额格式有误");
        std::int64_t bonus = 0;
        const Json tiers = ctx.store.setting("deposit_bonus");
        if (tiers.is_array()) {
            // The best tier reached counts, not the sum. With 10 from 100 and 80 from 500, a
            // deposit of 600 gets 80 and credits 680. A tier without "min_amount" falls back to
            // one above the amount and is not reached.
            for (const Json &tier : tiers) {
                if (intMember(tier, "min_amount", *amount + 1) <= *amount)
                    bonus = std::max(bonus, intMember(tier, "bonus"));
            }
        }
        order["type"] = 9;
        order["total_amount"] = *amount;
        order["bounus"] = bonus;
        order["get_amount"] = *amount + bonus;
    } else {
        if (std::find(std::begin(kPlanPeriods), std::end(kPlanPeriods), period) == std::end(kPlanPeriods))
            return Reply::invalid("周期格式有误");
        const auto planId = wholeNumber(request.trimmed("plan_id"));
        const Json *plan = planId ? ctx.store.findOne("plans", "id", *planId) : nullptr;
        if (!plan)
            return Reply::error("订阅方案不存在");
        const bool active = planActive(user);
        // A lapsed subscription to the same plan is not a renewal, so it must pass the "show"
        // check like a new purchase.
        const bool samePlan = active && intMember(user, "plan_id") == *planId;
        // A reset needs the same plan still running, a renewal needs "renew", and any other
        // purchase needs "show". A hidden plan can therefore still be renewed by those who have
        // it.
        if (period == "reset_price") {
            if (!samePlan)
                return Reply::error("订阅已过期或无有效订阅，无法购买重置包");
        } else if (samePlan && !truthy(plan->value("renew", Json()))) {
            return Reply::error("该订阅无法续费，请更换其它订阅");
        } else if (!samePlan && !truthy(plan->value("show", Json()))) {
            return Reply::error("该订阅已售罄，请更换其它订阅");
        }
        const std::int64_t price = intMember(*plan, period.c_str());
        if (price <= 0)
            return Reply::error("该订阅周期无法进行购买，请选择其它周期");

        std::int64_t discount = 0;
        if (const std::string code = request.trimmed("coupon_code"); !code.empty()) {
            std::string error;
            const Json *coupon = usableCoupon(ctx.store, code, *planId, period, error);
            if (!coupon)
                return Reply::error(error);
            const std::int64_t value = intMember(*coupon, "value");
            // Type 1 takes off a fixed amount, other types a percentage, both capped at the price
            // so the total cannot go negative. 15 percent of 1999 is 299.85, rounded to 300,
            // leaving 1699.
            discount = intMember(*coupon, "type", 1) == 1
                ? std::min(value, price)
                : std::min<std::int64_t>(std::llround(price * value / 100.0), price);
            order["coupon_id"] = (*coupon)["id"];
            order["discount_amount"] = discount;
        }
        std::int64_t total = price - discount;
        // The balance pays first, as on the real panels; a cancel gives it back.
        if (const std::int64_t balance = intMember(user, "balance"); balance > 0 && total > 0) {
            // No refusal follows this point, so balance is not taken for an order that is then not
            // stored. A total of 1699 with a balance of 500 leaves 1199 to pay; a balance covering
            // it all leaves 0, which checkout settles without a payment method.
            const std::int64_t used = std::min(balance, total);
            user["balance"] = balance - used;
            total -= used;
            order["balance_amount"] = used;
        }
        order["plan_id"] = *planId;
        // 4 is a traffic reset, 2 a renewal, 3 a change away from a running plan and 1 a new
        // purchase; deposits were given 9 above.
        order["type"] = period == "reset_price" ? 4 : samePlan ? 2 : active ? 3 : 1;
        order["total_amount"] = total;
    }

    // Read before the row is moved into the store, since the moved object no longer holds it.
    const std::string tradeNo = order["trade_no"];
    ctx.store.collection("orders").push_back(std::move(order));
    return Reply::ok(tradeNo);
}

Reply orderFetch(const ApiRequest &request, PanelContext &ctx)
{
    // A missing or non-numeric status means no filter, so all of the user's orders are listed.
    const auto status = wholeNumber(request.trimmed("status"));
    std::vector<const Json *> mine;
    for (const Json &order : ctx.store.collection("orders")) {
        if (intMember(order, "user_id") == request.userId && (!status || intMember(order, "status") == *status))
            mine.push_back(&order);
    }
    std::stable_sort(mine.begin(), mine.end(),
        [](const Json *a, const Json *b) { return intMember(*a, "created_at") > intMember(*b, "created_at"); });
    Json list = Json::array();
    for (const Json *order : mine)
        list.push_back(orderAnswer(ctx, *order));
    return Reply::ok(std::move(list));
}

Reply orderDetail(const ApiRequest &request, PanelContext &ctx)
{
    const std::string tradeNo = request.trimmed("trade_no");
    if (tradeNo.empty())
        return Reply::invalid("订单号不能为空");
    const Json *order = ownOrder(ctx, request, tradeNo);
    if (!order)
        return Reply::error("订单不存在或已支付");
    Json answer = orderAnswer(ctx, *order);
    answer["try_out_plan_id"] = nullptr;
    return Reply::ok(std::move(answer));
}

Reply orderCheck(const ApiRequest &request, PanelContext &ctx)
{
    const Json *order = ownOrder(ctx, request, request.trimmed("trade_no"));
    if (!order)
        return Reply::error("订单不存在");
    return Reply::ok(intMember(*order, "status"));
}

Reply orderCancel(const ApiRequest &request, PanelContext &ctx)
{
    const std::string tradeNo = request.trimmed("trade_no");
    if (tradeNo.empty())
        return Reply::invalid("订单号不能为空");
    Json *order = ownOrder(ctx, request, tradeNo);
    if (!order)
        return Reply::error("订单不存在");
    // Setting status 2 below makes a second cancel fail here, so the balance is refunded only
    // once.
    if (intMember(*order, "status", -1) != 0)
        return Reply::error("只可以取消待支付订单");
    if (const std::int64_t refund = intMember(*order, "balance_amount"); refund > 0) {
        Json &user = *ctx.store.userById(request.userId);
        user["balance"] = intMember(user, "balance") + refund;
    }
    (*order)["status"] = 2;
    (*order)["updated_at"] = DataStore::currentTime();
    return Reply::ok(true);
}

Json servedMethod(const Json &method)
{
    Json out = Json::object();
    // Copies only the listed fields, so settings such as "enable" and "checkout" stay out of the
    // answer; absent ones are sent as null.
    for (const char *key : {"id", "name", "payment", "icon", "handling_fee_fixed", "handling_fee_percent"})
        out[key] = method.value(key, Json());
    return out;
}

// Gives nullptr for an unknown id and for a disabled method alike, so checkout refuses both with
// one text.
const Json *enabledMethod(PanelContext &ctx, std::int64_t id)
{
    const Json *method = ctx.store.findOne("payment_methods", "id", id);
    return method && truthy(method->value("enable", Json())) ? method : nullptr;
}

Reply paymentMethods(const ApiRequest &, PanelContext &ctx)
{
    Json list = Json::array();
    for (const Json &method : ctx.store.collection("payment_methods")) {
        if (truthy(method.value("enable", Json())))
            list.push_back(servedMethod(method));
    }
    return Reply::ok(std::move(list));
}

// Fees may be stored as numbers or as texts; null and unreadable text count as 0.
double numberOf(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return std::atof(value.get<std::string>().c_str());
    return 0;
}

// Answers "data" with "type" beside it, as the panels do: 1 a payment page to open, 0 a code
// for a QR image, -1 nothing to pay (the order is settled at once).
Reply orderCheckout(const ApiRequest &request, PanelContext &ctx)
{
    const std::string tradeNo = request.trimmed("trade_no");
    if (tradeNo.empty())
        return Reply::invalid("订单号不能为空");
    Json *order = ownOrder(ctx, request, tradeNo);
    if (!order || intMember(*order, "status", -1) != 0)
        return Reply::error("订单不存在或已支付");
    // Comes before the method is read, because an order fully covered by balance or coupon needs
    // none.
    if (intMember(*order, "total_amount") <= 0) {
        payOrder(ctx.store, *order, 3);
        return Reply::okWith(true, Json{{"type", -1}});
    }
    const auto methodId = wholeNumber(request.trimmed("method"));
    if (!methodId)
        return Reply::invalid("支付方式不能为空");
    const Json *method = enabledMethod(ctx, *methodId);
    if (!method)
        return Reply::error("支付方式不可用");
    // A percentage of the total plus a fixed part: 1199 at 2 percent plus 30 is 53.98, stored as
    // 54. It goes to "handling_amount" and leaves "total_amount" alone. The status stays 0, so
    // checking out again with another method replaces both fields.
    const double fee
        = intMember(*order, "total_amount") * numberOf(method->value("handling_fee_percent", Json())) / 100.0
        + numberOf(method->value("handling_fee_fixed", Json()));
    (*order)["payment_id"] = *methodId;
    (*order)["handling_amount"] = fee > 0 ? Json(std::llround(fee)) : Json(nullptr);
    if (method->value("checkout", std::string()) == "qrcode")
        return Reply::okWith("weixin://wxpay/bizpayurl?pr=" + tradeNo, Json{{"type", 0}});
    return Reply::okWith(ctx.origin + "/__mock/pay/" + tradeNo, Json{{"type", 1}});
}

} // namespace

void registerOrderRoutes(RouteTable &table)
{
    table.post("user/order/save", Access::User, orderSave);
    table.get("user/order/fetch", Access::User, orderFetch);
    table.get("user/order/detail", Access::User, orderDetail);
    table.get("user/order/check", Access::User, orderCheck);
    table.post("user/order/cancel", Access::User, orderCancel);
    table.post("user/order/checkout", Access::User, orderCheckout);
    table.get("user/order/getPaymentMethod", Access::User, paymentMethods);
}

} // namespace mockpanel
