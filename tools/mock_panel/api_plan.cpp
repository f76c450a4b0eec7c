/*
 * Serves the list of plans on sale and checks coupons. Plans are read from the store, filtered and
 * sorted here, then shaped by planForDialect for the panel being imitated. The coupon rules sit in
 * usableCoupon, which is visible outside this namespace block so that callers knowing the chosen
 * period can apply them in full; the check route passes no period.
 */
#include "records.h"
#include "route_table.h"

#include <algorithm>

namespace mockpanel {

namespace {

// Only a stored JSON true turns this on; a missing setting or the number 1 leaves it off.
bool legacyPrices(PanelContext &ctx)
{
    const Json on = ctx.store.setting("xboard_legacy_prices");
    return on.is_boolean() && on.get<bool>();
}

bool isShown(const Json &plan)
{
    const Json show = plan.value("show", Json());
    return (show.is_number() && show.get<double>() != 0) || (show.is_boolean() && show.get<bool>());
}

// The plans on sale in the panel's sort order; "?id=" asks for one plan (also a hidden one, as
// a user renewing a retired plan may).
Reply planFetch(const ApiRequest &request, PanelContext &ctx)
{
    const std::string id = request.trimmed("id");
    if (!id.empty()) {
        for (const Json &plan : ctx.store.collection("plans")) {
            // Ids are compared as text, so "7" finds plan 7 while "07" or "7a" finds nothing.
            if (std::to_string(intMember(plan, "id")) == id)
                return Reply::ok(planForDialect(plan, ctx.dialect, legacyPrices(ctx)));
        }
        return Reply::error("订阅方案不存在");
    }
    // Pointers avoid copying plans for the sort; they hold because the collection is not changed
    // before the answer is built.
    std::vector<const Json *> shown;
    for (const Json &plan : ctx.store.collection("plans")) {
        if (plan.is_object() && isShown(plan))
            shown.push_back(&plan);
    }
    std::stable_sort(shown.begin(), shown.end(),
        [](const Json *a, const Json *b) { return intMember(*a, "sort") < intMember(*b, "sort"); });
    Json list = Json::array();
    for (const Json *plan : shown)
        list.push_back(planForDialect(*plan, ctx.dialect, legacyPrices(ctx)));
    return Reply::ok(std::move(list));
}

// Lists may mix numbers and text: 2 and "2" both match "2".
bool listHas(const Json &list, const std::string &text)
{
    return std::any_of(list.begin(), list.end(), [&](const Json &item) {
        return (item.is_string() && item.get<std::string>() == text) || (item.is_number() && item.dump() == text);
    });
}

Reply couponCheck(const ApiRequest &request, PanelContext &ctx)
{
    const std::string code = request.trimmed("code");
    if (code.empty())
        return Reply::error("优惠券不能为空");
    std::string error;
    // The empty period skips the period rule. A plan_id that is not numeric becomes 0 and is then
    // checked like any other id.
    const Json *coupon = usableCoupon(ctx.store, code, std::atoll(request.trimmed("plan_id").c_str()), {}, error);
    if (!coupon)
        return Reply::error(error);
    return Reply::ok(*coupon);
}

} // namespace

// Returns the stored coupon, or null with error set to the first rule that failed. On success
// error is left untouched. The use count is read but not lowered here.
Json *usableCoupon(
    DataStore &store, const std::string &code, std::int64_t planId, const std::string &period, std::string &error)
{
    Json *coupon = store.findOne("coupons", "code", code);
    if (!coupon) {
        error = "优惠券无效";
        return nullptr;
    }
    const std::int64_t now = DataStore::currentTime();
    // Null or absent limits mean no limit: limit_use null passes, 0 is refused.
    const Json limitUse = coupon->value("limit_use", Json());
    const Json plans = coupon->value("limit_plan_ids", Json());
    const Json periods = coupon->value("limit_period", Json());
    if (limitUse.is_number_integer() && limitUse.get<std::int64_t>() <= 0)
        error = "优惠券已无可用次数";
    else if (intMember(*coupon, "started_at") > now)
        error = "优惠券还未到可用时间";
    else if (intMember(*coupon, "ended_at", now + 1) < now)
        error = "优惠券已过期";
    else if (plans.is_array() && !listHas(plans, std::to_string(planId)))
        error = "该订阅无法使用此优惠码";
    else if (!period.empty() && periods.is_array() && !listHas(periods, period))
        error = "该订阅周期无法使用此优惠码";
    else
        return coupon;
    return nullptr;
}

void registerPlanRoutes(RouteTable &table)
{
    table.get("user/plan/fetch", Access::User, planFetch);
    table.post("user/coupon/check", Access::User, couponCheck);
}

} // namespace mockpanel
