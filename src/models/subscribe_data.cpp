#include "models/subscribe_data.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>

namespace corvana {

SubscribeData SubscribeData::fromJson(const json::Value &object)
{
    SubscribeData data;
    data.m_planId = json::asInt(json::member(object, "plan_id"));
    data.m_token = json::qtext(object, "token");
    data.m_expiredAt = json::asInt(json::member(object, "expired_at"));
    data.m_u = json::asInt(json::member(object, "u")).value_or(0);
    data.m_d = json::asInt(json::member(object, "d")).value_or(0);
    data.m_transferEnable = json::asInt(json::member(object, "transfer_enable")).value_or(0);
    data.m_email = json::qtext(object, "email");
    data.m_uuid = json::qtext(object, "uuid");
    if (const json::Value *plan = json::member(object, "plan"); plan && plan->is_object())
        data.m_plan = PlanData::fromJson(*plan);
    data.m_subscribeUrl = json::qtext(object, "subscribe_url");
    data.m_resetDay = json::asInt(json::member(object, "reset_day"));
    return data;
}

long long SubscribeData::usedTraffic() const
{
    long long sum = 0;
    if (__builtin_add_overflow(m_u, m_d, &sum))
        return m_u < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return sum;
}

double SubscribeData::usagePercent() const
{
    if (m_transferEnable < 1)
        return 0.0;
    // In reals, so a hostile u + d cannot overflow on the way.
    const double share = (static_cast<double>(m_u) + static_cast<double>(m_d)) / static_cast<double>(m_transferEnable);
    return std::min(share, 1.0);
}

long long SubscribeData::remainingTraffic() const
{
    const __int128 left = static_cast<__int128>(m_transferEnable) - m_u - m_d;
    if (left <= 0)
        return 0;
    return left > std::numeric_limits<long long>::max() ? std::numeric_limits<long long>::max()
                                                        : static_cast<long long>(left);
}

bool SubscribeData::isExpired(const QDateTime &now) const
{
    if (!m_expiredAt)
        return false;
    // Compared in milliseconds, so the second of expiry itself is already past once it began.
    constexpr long long limit = std::numeric_limits<long long>::max() / 1000;
    if (*m_expiredAt >= limit)
        return false;
    if (*m_expiredAt <= -limit)
        return true;
    return now.toMSecsSinceEpoch() > *m_expiredAt * 1000;
}

std::optional<QString> SubscribeData::expiredAtFormatted() const
{
    if (!m_expiredAt)
        return std::nullopt;
    constexpr long long limit = std::numeric_limits<long long>::max() / 1000;
    const QDateTime local = *m_expiredAt > -limit && *m_expiredAt < limit
        ? QDateTime::fromSecsSinceEpoch(*m_expiredAt, Qt::LocalTime)
        : QDateTime();
    // Qt's calendar ends long before the integer range does; a date past it has no text.
    if (!local.isValid())
        return QStringLiteral("-");
    const QDate date = local.date();
    const QTime time = local.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(date.year()) + QLatin1Char('-') + two(date.month()) + QLatin1Char('-') + two(date.day())
        + QLatin1Char(' ') + two(time.hour()) + QLatin1Char(':') + two(time.minute()) + QLatin1Char(':')
        + two(time.second());
}

namespace {

// x with two decimals, a tie (the exact binary value lying halfway) rounded away from zero.
// printf rounds ties to even, which would show 1.125 as 1.12.
QString twoDecimals(double x)
{
    const bool negative = std::signbit(x);
    const double v = std::fabs(x);
    const double scaled = v * 100.0;
    // scaled + error is v × 100 exactly.
    const double error = std::fma(v, 100.0, -scaled);
    double whole = std::floor(scaled);
    const double fraction = scaled - whole; // exact
    // fraction + error >= 0.5, without rounding the sum. (With fraction 0 and a negative
    // error the exact value lies just below whole, which still rounds to whole.)
    if (fraction - 0.5 >= -error)
        whole += 1.0;
    const double cents = std::fmod(whole, 100.0);
    const double units = (whole - cents) / 100.0;
    QString text = QString::number(units, 'f', 0) + QLatin1Char('.')
        + QStringLiteral("%1").arg(static_cast<int>(cents), 2, 10, QLatin1Char('0'));
    if (negative && whole != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace

QString formatTraffic(long long bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int index = 0;
    while (value >= 1024 && index < 4) {
        value /= 1024;
        ++index;
    }
    return twoDecimals(value) + QLatin1Char(' ') + QLatin1String(units[index]);
}

} // namespace corvana
