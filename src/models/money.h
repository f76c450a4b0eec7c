#pragma once

#include "base/json_read.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

// Money as the client keeps it: whole numbers of fen (1 yuan = 100 fen), made into text only
// for display. Panels write amounts as integers, reals or text, in fen or (in the "prices"
// shape) in yuan; these rules turn all of them into fen.
namespace corvana {

using Fen = long long;

// The order-amount rule: an integer as it is, a real truncated toward zero, a text holding a
// decimal integer; booleans and everything else give no value.
[[nodiscard]] std::optional<Fen> orderAmount(const json::Value *value) noexcept;

// Yuan written in any form (number or text, blanks allowed) to fen, rounded half away from
// zero after multiplying by 100 in double precision; no value for null, unparsable text or an
// amount no integer can hold.
[[nodiscard]] std::optional<Fen> yuanToFen(const json::Value *value) noexcept;

// "¥12" for whole yuan, otherwise "¥12.50": the plan card and the buy and deposit sheets.
[[nodiscard]] QString formatPriceCny(Fen fen);
// Always two decimals, "¥12.00": the order list and the order detail page.
[[nodiscard]] QString formatPriceCnyFixed(Fen fen);

// x rounded half away from zero and made an integer, saturated at the ends of the range
// (NaN gives 0): fee and discount arithmetic never fails on absurd panel values.
[[nodiscard]] Fen roundToFen(double x) noexcept;

// ---- Billing periods -----------------------------------------------------------------------

// In display order. Each plan price, coupon limit and order "period" names one of these.
enum class Period { Month, Quarter, HalfYear, Year, TwoYears, ThreeYears, OneTime, ResetTraffic, Deposit };

struct PeriodInfo
{
    Period period;
    std::string_view key; // "month_price"
    const char *labelKey; // translation key, "purchase.monthly"
    // The key under a plan's "prices" object holding the same price in yuan; empty for none.
    std::string_view pricesKey;
    bool onPlanCard; // offered by the plan card
    bool recurring; // counts for the recurring / traffic-pack split
};

extern const std::array<PeriodInfo, 9> kPeriods;

[[nodiscard]] const PeriodInfo &periodInfo(Period period) noexcept;
[[nodiscard]] const PeriodInfo *periodByKey(std::string_view key) noexcept;
[[nodiscard]] const PeriodInfo *periodByKey(const QString &key) noexcept;
// The translated label of a period key, or the key itself for a period the client does not
// know (an order's raw period text).
[[nodiscard]] QString periodLabel(const QString &key);

} // namespace corvana
