#pragma once

#include "base/json_read.h"
#include "models/money.h"

#include <QString>

#include <optional>

namespace corvana {

// The account as "user/info" describes it, read leniently: panels send the balance as an
// integer, a real or a text, and the switches as 0/1, "0"/"1" or booleans.
struct UserInfo
{
    std::optional<QString> email;
    // Fen; none when absent or unreadable.
    std::optional<Fen> balance;
    // True only for the value 1 (number, text or boolean true).
    bool autoRenewal = false;

    // No value when the payload is not an object.
    static std::optional<UserInfo> fromPayload(const json::Value *data);
};

// "¥123.45": the balance row, always two decimals.
[[nodiscard]] QString formatBalance(Fen fen);

} // namespace corvana
