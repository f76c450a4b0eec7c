#pragma once

#include "base/json_read.h"
#include "models/money.h"

#include <QString>

// How the order list and the order detail page show an order object.
namespace corvana::orderview {

// tone names a colour the views map to their palette: "orange", "blue", "green", "purple",
// "grey", "primary", "outline".
struct StatusLook
{
    const char *labelKey;
    const char *tone;
    const char *icon; // detail page only; empty for the list
};

[[nodiscard]] StatusLook detailStatus(long long status);
[[nodiscard]] StatusLook listStatus(long long status);

// "status" as an integer; missing or unreadable counts as 0.
[[nodiscard]] long long statusOf(const json::Value &order);
// "total_amount" (or another amount key) truncated to fen; missing gives 0.
[[nodiscard]] Fen amountOf(const json::Value &order, std::string_view key);
// The period's label, "purchase.deposit" for deposits, the raw text for unknown periods.
[[nodiscard]] QString periodText(const json::Value &order);
// The name of the order's "plan" object; "" for a deposit or an order without a plan object.
[[nodiscard]] QString planName(const json::Value &order);
// "created_at" in local time as "2024-05-06 07:08" (the year unpadded); missing counts as 0.
[[nodiscard]] QString timeText(const json::Value &order);

} // namespace corvana::orderview
