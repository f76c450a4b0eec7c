#pragma once

#include "base/json_read.h"

#include <QString>

#include <optional>

// What a redeemed gift card gave, as one sentence for the user, in both panel dialects, and the
// panels' refusal messages mapped to the client's own texts.
namespace corvana::giftcard {

// Whole yuan without decimals ("12"), anything else with exactly two ("12.50").
[[nodiscard]] QString fmtYuan(double yuan);

// The legacy answer names the reward by "type" and "value". Real panels put them beside
// "data" (`{"data":true,"type":1,"value":1050}`), some inside it: they are read from the
// payload when it is an object, else from the answer's top level.
[[nodiscard]] QString xiaoSuccessMessage(const json::Value *payload, const json::Value *answer);

// XBoard lists the rewards under "rewards"; a plan reward stands alone, the others are joined.
[[nodiscard]] QString xboardSuccessMessage(const json::Value *payload);

// The translation key for a panel refusal worded exactly as the panels word it; none for any
// other message.
[[nodiscard]] std::optional<QString> errorKeyFor(const QString &panelMessage);

} // namespace corvana::giftcard
