/*
 * Redeems gift cards through an older and a newer endpoint that share one path and differ in
 * request field, refusal texts and answer shape. A handler passes the code to redeemable, which
 * checks the card and books the use on the stored row, then turns the card into a rewards object
 * with rewardsOf and applies that to the stored user with grant. Booking comes before granting, so
 * a refused card changes neither the user nor the card's count.
 */
#include "records.h"
#include "route_table.h"

#include <algorithm>

namespace mockpanel {

namespace {

constexpr std::int64_t kGigabyte = 1024LL * 1024 * 1024;

// The two generations of the endpoint word their refusals differently; the client matches
// these texts exactly.
struct Wording
{
    // Filled by position in the tables below. All six are plain texts, so two swapped entries
    // would still compile and send the wrong refusal.
    const char *empty;
    const char *missing;
    const char *notYetValid;
    const char *expired;
    const char *limitReached;
    const char *alreadyUsed;
};

constexpr Wording kLegacy{"Giftcard cannot be empty", "The gift card does not exist", "The gift card is not yet valid",
    "The gift card has expired", "The gift card usage limit has been reached",
    "The gift card has already been used by this user"};
constexpr Wording kCurrent{"Code cannot be empty", "Gift card does not exist", "Gift card is not yet valid",
    "Gift card has expired", "Gift card usage limit reached", "Gift card has already been used"};

// What a card gives, in XBoard's vocabulary. Legacy cards carry one "type" and "value":
// 1 balance (fen), 2 days, 3 traffic (GB), 4 a traffic reset, 5 a plan ("plan_id") for
// "value" days. A card may name its "rewards" outright instead.
Json rewardsOf(const Json &card)
{
    // An explicit rewards object wins over "type" and "value", which are then not read at all.
    if (card.contains("rewards") && card["rewards"].is_object())
        return card["rewards"];
    const std::int64_t value = intMember(card, "value");
    switch (intMember(card, "type")) {
    case 1:
        return Json{{"balance", value}};
    case 2:
        return Json{{"expire_days", value}};
    case 3:
        // User traffic is kept in bytes, so a legacy value of 5 becomes 5368709120.
        return Json{{"transfer_enable", value * kGigabyte}};
    case 4:
        return Json{{"reset_package", true}};
    case 5:
        return Json{{"plan_id", card.value("plan_id", Json())}, {"plan_validity_days", value}};
    default:
        return Json::object();
    }
}

// Applies rewards to the stored user in place. A plan reward is handled alone and returns early;
// the other kinds add up, so one card can give balance, traffic and days together.
void grant(DataStore &store, Json &user, const Json &rewards)
{
    const std::int64_t now = DataStore::currentTime();
    const auto extend = [&](std::int64_t days) {
        const Json expiry = user.value("expired_at", Json());
        // A plan without an end keeps none.
        if (expiry.is_null() && user.value("plan_id", Json()).is_number_integer())
            return;
        // Days count from the later of the present expiry and now. With 7 days to add, a user with
        // 3 days left gets 10, and one who lapsed 3 days ago gets the full 7.
        const std::int64_t from = expiry.is_number_integer() ? std::max(expiry.get<std::int64_t>(), now) : now;
        user["expired_at"] = from + days * 86400;
    };
    if (const std::int64_t planId = intMember(rewards, "plan_id"); planId > 0) {
        if (const Json *plan = store.findOne("plans", "id", planId)) {
            // Moving to another plan drops the remaining time and the used traffic, while the same
            // plan keeps both. For a 30-day card and 10 days left, a switch ends in 30 days and a
            // renewal in 40.
            if (intMember(user, "plan_id", -1) != planId) {
                user["expired_at"] = nullptr;
                user["u"] = 0;
                user["d"] = 0;
            }
            user["plan_id"] = planId;
            user["transfer_enable"] = intMember(*plan, "transfer_enable") * kGigabyte;
            user["expired_at"]
                = std::max(intMember(user, "expired_at", now), now) + intMember(rewards, "plan_validity_days") * 86400;
        }
        return;
    }
    user["balance"] = intMember(user, "balance") + intMember(rewards, "balance");
    user["transfer_enable"] = intMember(user, "transfer_enable") + intMember(rewards, "transfer_enable");
    if (const std::int64_t days = intMember(rewards, "expire_days"); days > 0)
        extend(days);
    // Accepts true, as rewardsOf builds it, and the number 1, which a card's own rewards may
    // carry.
    if (const Json reset = rewards.value("reset_package", Json()); reset == true || reset == 1) {
        user["u"] = 0;
        user["d"] = 0;
    }
}

// The card behind the code after every check, marked used by the caller; nullptr and the
// refusal otherwise.
Json *redeemable(DataStore &store, const std::string &code, std::int64_t userId, const Wording &words, Reply &refusal)
{
    if (code.empty()) {
        refusal = Reply::invalid(words.empty);
        return nullptr;
    }
    Json *card = store.findOne("gift_cards", "code", code);
    const std::int64_t now = DataStore::currentTime();
    const char *problem = nullptr;
    // The first failing check picks the text. The user check precedes the limit check, so whoever
    // took the last use is told it was already used, and other users that the limit is reached. A
    // card without "ended_at" falls back to a time after now and does not expire.
    if (!card)
        problem = words.missing;
    else if (intMember(*card, "started_at") > now)
        problem = words.notYetValid;
    else if (intMember(*card, "ended_at", now + 1) < now)
        problem = words.expired;
    else if (const Json used = card->value("used_user_ids", Json::array());
             used.is_array() && std::find(used.begin(), used.end(), Json(userId)) != used.end())
        problem = words.alreadyUsed;
    else if (card->value("limit_use", Json()).is_number_integer() && intMember(*card, "limit_use") <= 0)
        problem = words.limitReached;
    if (problem) {
        refusal = Reply::error(problem);
        return nullptr;
    }
    // Only an integer limit is counted down; a card without one stays unlimited.
    if ((*card)["limit_use"].is_number_integer())
        (*card)["limit_use"] = intMember(*card, "limit_use") - 1;
    // The list must be an array before push_back, and its entries are what the check above
    // searches on the next attempt.
    if (!(*card)["used_user_ids"].is_array())
        (*card)["used_user_ids"] = Json::array();
    (*card)["used_user_ids"].push_back(userId);
    return card;
}

// The older endpoint: true as "data", with the card's "type" and "value" beside it.
Reply redeemLegacy(const ApiRequest &request, PanelContext &ctx)
{
    Reply refusal;
    const Json *card = redeemable(ctx.store, request.trimmed("giftcard"), request.userId, kLegacy, refusal);
    if (!card)
        return refusal;
    grant(ctx.store, *ctx.store.userById(request.userId), rewardsOf(*card));
    return Reply::okWith(true, Json{{"type", card->value("type", Json())}, {"value", card->value("value", Json())}});
}

Reply redeemCurrent(const ApiRequest &request, PanelContext &ctx)
{
    Reply refusal;
    const Json *card = redeemable(ctx.store, request.trimmed("code"), request.userId, kCurrent, refusal);
    if (!card)
        return refusal;
    // Kept in a variable so that the answer reports exactly what was granted.
    const Json rewards = rewardsOf(*card);
    grant(ctx.store, *ctx.store.userById(request.userId), rewards);
    Json data = Json::object();
    data["message"] = "兑换成功";
    data["rewards"] = rewards;
    data["invite_rewards"] = nullptr;
    data["template_name"] = card->value("name", Json());
    return Reply::ok(std::move(data));
}

} // namespace

void registerGiftCardRoutes(RouteTable &table)
{
    table.post("user/redeemgiftcard", Access::User, redeemLegacy);
    table.post("user/gift-card/redeem", Access::User, redeemCurrent);
}

} // namespace mockpanel
