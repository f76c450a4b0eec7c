/*
 * Derives the rules of the registration form from the merged guest configuration, and picks that
 * configuration out of a panel's answer. When a key is missing or of the wrong kind the two flags
 * fall to opposite sides: no email code, but a required invite code.
 */
#include "models/guest_rules.h"

#include "config/build_config.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

namespace {

// The "number" test of the guest configuration: texts such as "1" do not count.
bool isNumber(const std::optional<nlohmann::ordered_json> &value, int number)
{
    // Compared as a double, so 1.0 counts as 1; a JSON true is not a number and does not.
    return value && value->is_number() && value->get<double>() == number;
}

} // namespace

GuestRules GuestRules::from(const RemoteConfig &remote)
{
    GuestRules rules;
    rules.emailVerify = isNumber(remote.value("is_email_verify"), 1);
    rules.inviteForced = !isNumber(remote.value("is_invite_force"), 0);
    if (const auto list = remote.value("email_whitelist_suffix"); list && list->is_array()) {
        for (const auto &item : *list) {
            // Other kinds of item are skipped one by one; the rest of the list still counts.
            if (item.is_string())
                rules.domains << QString::fromStdString(item.get<std::string>());
        }
    }
    return rules;
}

std::optional<nlohmann::ordered_json> guestConfigOf(const nlohmann::ordered_json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    if (const auto data = answer.find("data"); data != answer.end() && data->is_object())
        return *data;
    return answer;
}

} // namespace corvana
