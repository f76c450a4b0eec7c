/*
 * Turns the account payload into a UserInfo, failing as a whole only when it is no object, and
 * formats a balance.
 */
#include "models/user_info.h"

namespace corvana {

std::optional<UserInfo> UserInfo::fromPayload(const json::Value *data)
{
    if (!data || !data->is_object())
        return std::nullopt;
    UserInfo info;
    if (const json::Value *email = json::member(*data, "email"); email && email->is_string())
        info.email = QString::fromStdString(email->get<std::string>());
    info.balance = orderAmount(json::member(*data, "balance"));
    const json::Value *renewal = json::member(*data, "auto_renewal");
    // A boolean is taken as it is; another value must read as exactly 1.
    info.autoRenewal = renewal && (renewal->is_boolean() ? renewal->get<bool>() : json::integerOf(renewal) == 1);
    return info;
}

QString formatBalance(Fen fen)
{
    return formatPriceCnyFixed(fen);
}

} // namespace corvana
