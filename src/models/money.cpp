/*
 * Converts panel amounts to whole fen, writes fen as yuan text and holds the table of billing
 * periods. Values already in fen go through orderAmount() and values in yuan through yuanToFen();
 * swapping them changes an amount by a factor of 100. These two can return nothing, while
 * roundToFen() always gives a number.
 */
#include "models/money.h"

#include "base/translation.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace corvana {

std::optional<Fen> orderAmount(const json::Value *value) noexcept
{
    if (!value || value->is_boolean())
        return std::nullopt;
    // Such a number is a valid JSON integer but does not fit in Fen.
    if (value->is_number_unsigned() && value->get<unsigned long long>() > 9223372036854775807ull)
        return std::nullopt;
    return json::integerOf(value);
}

std::optional<Fen> yuanToFen(const json::Value *value) noexcept
{
    if (!value)
        return std::nullopt;
    std::string storage;
    const auto yuan = json::parseNumber(json::textView(value, storage));
    if (!yuan)
        return std::nullopt;
    // Rounding absorbs the error of the product: 19.99 * 100 is slightly below 1999 in double
    // precision, and truncation would lose one fen.
    const double fen = std::round(*yuan * 100.0);
    // Written as a negation so that NaN, which fails both comparisons, is rejected too. Within
    // these limits the cast below is defined.
    if (!(fen > -9.2e18 && fen < 9.2e18))
        return std::nullopt;
    return static_cast<Fen>(fen);
}

Fen roundToFen(double x) noexcept
{
    if (std::isnan(x))
        return 0;
    const double r = std::round(x);
    if (r >= 9.2e18)
        return std::numeric_limits<Fen>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<Fen>::min();
    return static_cast<Fen>(r);
}

namespace {

// Integer arithmetic: a double would lose fen above 2^53 and print them wrong.
QString yuanText(Fen fen, bool alwaysDecimals)
{
    const bool negative = fen < 0;
    // Negating the smallest Fen as a signed number would overflow; the unsigned subtraction gives
    // its magnitude.
    const unsigned long long magnitude
        = negative ? 0ull - static_cast<unsigned long long>(fen) : static_cast<unsigned long long>(fen);
    QString text = QStringLiteral("\u00a5");
    // The sign is written separately because -50 fen has 0 whole yuan, which would drop it: the
    // text is "¥-0.50".
    if (negative)
        text += QLatin1Char('-');
    text += QString::number(magnitude / 100);
    const unsigned cents = unsigned(magnitude % 100);
    // Padded to two digits: 1205 fen leaves 5, written "¥12.05" and not "¥12.5".
    if (alwaysDecimals || cents != 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    return text;
}

} // namespace

QString formatPriceCny(Fen fen)
{
    return yuanText(fen, false);
}

QString formatPriceCnyFixed(Fen fen)
{
    return yuanText(fen, true);
}

// The rows must stay in the order of the Period enumerators, because periodInfo() uses the
// enumerator as an index.
const std::array<PeriodInfo, 9> kPeriods = {{
    {Period::Month, "month_price", QT_TR_NOOP("purchase.monthly"), "monthly", true, true},
    {Period::Quarter, "quarter_price", QT_TR_NOOP("purchase.quarterly"), "quarterly", true, true},
    {Period::HalfYear, "half_year_price", QT_TR_NOOP("purchase.half_yearly"), "half_yearly", true, true},
    {Period::Year, "year_price", QT_TR_NOOP("purchase.yearly"), "yearly", true, true},
    {Period::TwoYears, "two_year_price", QT_TR_NOOP("purchase.two_years"), "two_yearly", true, true},
    {Period::ThreeYears, "three_year_price", QT_TR_NOOP("purchase.three_years"), "three_yearly", true, true},
    {Period::OneTime, "onetime_price", QT_TR_NOOP("purchase.one_time"), "onetime", true, false},
    {Period::ResetTraffic, "reset_price", QT_TR_NOOP("purchase.reset_traffic"), "reset_traffic", false, false},
    {Period::Deposit, "deposit", QT_TR_NOOP("purchase.deposit"), {}, false, false},
}};

const PeriodInfo &periodInfo(Period period) noexcept
{
    return kPeriods[std::size_t(period)];
}

// Exact match on the key. The pointer leads into the static table, so it outlives the key passed
// in; an unknown key gives nullptr.
const PeriodInfo *periodByKey(std::string_view key) noexcept
{
    for (const PeriodInfo &info : kPeriods) {
        if (info.key == key)
            return &info;
    }
    return nullptr;
}

const PeriodInfo *periodByKey(const QString &key) noexcept
{
    const std::string text = key.toStdString();
    return periodByKey(std::string_view(text));
}

QString periodLabel(const QString &key)
{
    const PeriodInfo *info = periodByKey(key);
    return info ? trKey(QString::fromLatin1(info->labelKey)) : key;
}

} // namespace corvana
