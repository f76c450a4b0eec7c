/*
 * Turns gift card redemption answers from two response formats into translated messages, and known
 * panel error texts into translation keys. The success functions look up optional JSON fields,
 * format amounts through shared helpers and fall back to a general message when nothing specific
 * applies. Nothing is kept between calls except the constant error table.
 */
#include "models/gift_card.h"

#include "base/translation.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <utility>

namespace corvana::giftcard {

namespace {

QString tr1(const char *key, const QString &argument)
{
    // Only one arg call is made, so a percent sign inside the argument is not taken for another
    // placeholder.
    return trKey(QString::fromLatin1(key)).arg(argument);
}

// Converting a double outside the range of long long is undefined behaviour, so values are limited
// to just inside it (2^63 is about 9.22e18). NaN and infinities become 0.
long long truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 9.2e18)
        return 9'200'000'000'000'000'000LL;
    if (value <= -9.2e18)
        return -9'200'000'000'000'000'000LL;
    return static_cast<long long>(std::trunc(value));
}

} // namespace

// Whole amounts lose their decimals and others get exactly two: 12 gives "12" and 12.5 gives
// "12.50".
QString fmtYuan(double yuan)
{
    if (!std::isfinite(yuan))
        return QStringLiteral("0");
    // Hundredths decide: 12.999 yuan is written 13.00, not "13" nor "12.999".
    if (std::trunc(yuan) == yuan)
        return QString::number(yuan, 'f', 0);
    return QString::number(yuan, 'f', 2);
}

QString xiaoSuccessMessage(const json::Value *payload, const json::Value *answer)
{
    // The payload is used only when it is an object; otherwise the fields are looked for in the
    // whole answer.
    const json::Value *source = payload && payload->is_object() ? payload : answer;
    const json::Value *typeValue = source && source->is_object() ? json::member(*source, "type") : nullptr;
    const json::Value *value = source && source->is_object() ? json::member(*source, "value") : nullptr;
    const std::optional<double> type = json::numberOf(typeValue);
    // A missing value shows up as the word "null" in the messages that insert it.
    const QString valueText = value ? json::qtext(value) : QStringLiteral("null");
    // A missing or non-numeric type becomes -1 and ends in the default branch, as does an unlisted
    // number. Fractions are cut off, so 2.7 selects case 2.
    switch (type ? truncated(*type) : -1) {
    case 1: {
        // The value is in hundredths: 1250 is shown as "12.50", and a value that yields no integer
        // counts as 0.
        const long long fen = json::integerOf(value).value_or(0);
        return tr1(QT_TR_NOOP("redeem.success_balance"), fmtYuan(static_cast<double>(fen) / 100.0));
    }
    case 2:
        return tr1(QT_TR_NOOP("redeem.success_duration"), valueText);
    case 3:
        return tr1(QT_TR_NOOP("redeem.success_traffic"), valueText);
    case 4:
        // This message takes no argument, so it bypasses tr1. QT_TR_NOOP leaves the literal
        // unchanged and only marks it for the translation tools.
        return trKey(QStringLiteral(QT_TR_NOOP("redeem.success_reset")));
    case 5:
        return tr1(QT_TR_NOOP("redeem.success_plan"), valueText);
    default:
        return tr1(QT_TR_NOOP("redeem.success_other"), valueText);
    }
}

QString xboardSuccessMessage(const json::Value *payload)
{
    const json::Value *rewards = payload && payload->is_object() ? json::member(*payload, "rewards") : nullptr;
    if (!rewards || !rewards->is_object())
        return tr1(QT_TR_NOOP("redeem.success_other"), QString());

    // A plan decides the message alone, and the other rewards are then not listed. A numeric
    // plan_id of 0 means no plan and goes on to the list below, while an identifier of another
    // type counts as a plan.
    if (const json::Value *planId = json::member(*rewards, "plan_id")) {
        const bool planReward = planId->is_number() ? planId->get<double>() != 0.0 : true;
        if (planReward) {
            const json::Value *days = json::member(*rewards, "plan_validity_days");
            return tr1(QT_TR_NOOP("redeem.success_plan"), days ? json::qtext(days) : QString());
        }
    }

    // Each positive reward adds one phrase, in this fixed order; missing and zero amounts are left
    // out.
    QStringList parts;
    // The balance arrives in hundredths too, so 500 becomes "5".
    if (const auto balance = json::numberOf(json::member(*rewards, "balance")); balance && *balance > 0)
        parts << tr1(QT_TR_NOOP("redeem.reward_balance"), fmtYuan(*balance / 100.0));
    if (const auto devices = json::numberOf(json::member(*rewards, "device_limit")); devices && *devices > 0)
        parts << tr1(QT_TR_NOOP("redeem.reward_device_limit"), QString::number(truncated(*devices)));
    if (const auto days = json::numberOf(json::member(*rewards, "expire_days")); days && *days > 0)
        parts << tr1(QT_TR_NOOP("redeem.reward_expire_days"), QString::number(truncated(*days)));
    // Bytes are divided by 1024 three times, so 1610612736 is shown as "1.50".
    if (const auto traffic = json::numberOf(json::member(*rewards, "transfer_enable")); traffic && *traffic > 0)
        parts << tr1(QT_TR_NOOP("redeem.reward_traffic"), QString::number(*traffic / 1024.0 / 1024.0 / 1024.0, 'f', 2));
    if (json::isTrueOrOne(json::member(*rewards, "reset_package")))
        parts << trKey(QStringLiteral(QT_TR_NOOP("redeem.reward_reset")));
    // Rewards with no usable entry get the same general message as an answer without rewards.
    if (parts.isEmpty())
        return tr1(QT_TR_NOOP("redeem.success_other"), QString());
    return tr1(
        QT_TR_NOOP("redeem.success_aggregate"), parts.join(trKey(QStringLiteral(QT_TR_NOOP("redeem.reward_sep")))));
}

std::optional<QString> errorKeyFor(const QString &panelMessage)
{
    // Twelve wordings lead to six keys, two for each. A new wording needs its own row, and the
    // array size must grow with it.
    static const std::array<std::pair<const char *, const char *>, 12> kTable{{
        {"The gift card does not exist", QT_TR_NOOP("redeem.error_not_exist")},
        {"Gift card does not exist", QT_TR_NOOP("redeem.error_not_exist")},
        {"The gift card is not yet valid", QT_TR_NOOP("redeem.error_not_valid")},
        {"Gift card is not yet valid", QT_TR_NOOP("redeem.error_not_valid")},
        {"The gift card has expired", QT_TR_NOOP("redeem.error_expired")},
        {"Gift card has expired", QT_TR_NOOP("redeem.error_expired")},
        {"The gift card usage limit has been reached", QT_TR_NOOP("redeem.error_limit_reached")},
        {"Gift card usage limit reached", QT_TR_NOOP("redeem.error_limit_reached")},
        {"The gift card has already been used by this user", QT_TR_NOOP("redeem.error_already_used")},
        {"Gift card has already been used", QT_TR_NOOP("redeem.error_already_used")},
        {"Giftcard cannot be empty", QT_TR_NOOP("redeem.error_empty")},
        {"Code cannot be empty", QT_TR_NOOP("redeem.error_empty")},
    }};
    for (const auto &[message, key] : kTable) {
        // The whole text must match, including case and punctuation; a trailing full stop is
        // enough to miss. Callers get no value for unknown messages and must handle that
        // themselves.
        if (panelMessage == QLatin1String(message))
            return QString::fromLatin1(key);
    }
    return std::nullopt;
}

} // namespace corvana::giftcard
