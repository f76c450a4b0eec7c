/*
 * Turns node lists, prices, timestamps and window sizes into the values the home tab acts on. The
 * current time arrives as an argument, so equal inputs give equal results. Timestamps count
 * seconds, as the divisions by 3600 and 86400 require. Usage is a fraction with 1.0 for full,
 * whatever the parameter name suggests: 0.95 stands for 95 %.
 */
#include "screens/dash/home/home_rules.h"

#include "base/json_read.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvana::home {

namespace {

// The second key is consulted only when the first is not found, and a node with neither hands a
// null pointer to qtext.
QString fingerprintPart(const NodeRecord &node, std::string_view key, std::string_view fallbackKey)
{
    const json::Value *value = json::member(node, key);
    if (!value)
        value = json::member(node, fallbackKey);
    return json::qtext(value);
}

} // namespace

QString nodesFingerprint(const NodeList &nodes)
{
    QStringList parts;
    parts.reserve(qsizetype(nodes.size()));
    for (const NodeRecord &node : nodes) {
        parts << fingerprintPart(node, "address", "server") + QLatin1Char(':')
                + fingerprintPart(node, "port", "server_port") + QLatin1Char(':')
                + fingerprintPart(node, "protocol", "type");
    }
    // Code-unit order, so the fingerprint does not depend on the locale.
    std::sort(parts.begin(), parts.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return parts.join(QLatin1Char('|'));
}

std::optional<PeriodPrice> cheapestRenewal(const std::vector<PeriodPrice> &prices)
{
    std::optional<PeriodPrice> best;
    for (const auto &price : prices) {
        if (price.second > 0 && (!best || price.second < best->second))
            best = price;
    }
    return best;
}

// Division drops the partial hour: 86399 seconds left gives 23 and is offered, 86400 gives 24 and
// is not. An unset flag differs from 1, so it refuses.
bool renewOffered(std::optional<qint64> expiredAt, qint64 now, std::optional<long long> renewFlag)
{
    if (!expiredAt || now > *expiredAt || renewFlag != 1)
        return false;
    return (*expiredAt - now) / 3600 <= 23;
}

bool resetOffered(double usagePercent, std::optional<long long> resetPrice)
{
    return usagePercent >= 0.95 && resetPrice.value_or(0) > 0;
}

QString usageTone(double usagePercent)
{
    if (usagePercent > 0.9)
        return QStringLiteral("error");
    if (usagePercent > 0.7)
        return QStringLiteral("warning");
    return QStringLiteral("primary");
}

QString usagePercentText(double usagePercent)
{
    return QString::number(static_cast<long long>(std::floor(usagePercent * 100.0 + 0.5))) + QLatin1Char('%');
}

// Truncates toward zero: 172799 seconds ahead is 1 day, and an expiry one hour past gives 0, not
// -1.
long long daysLeft(qint64 expiredAt, qint64 now)
{
    return (expiredAt - now) / 86400;
}

// A square window counts as portrait; 1024 × 600 is just enough for the tablet layout.
Layout layoutFor(QSizeF size)
{
    if (size.width() <= size.height())
        return Layout::Portrait;
    return std::min(size.width(), size.height()) >= 600 ? Layout::LandscapeTablet : Layout::LandscapePhone;
}

double scaleFor(QSizeF size)
{
    return std::clamp(std::min(size.width(), size.height()) / 400.0, 1.0, 1.15);
}

} // namespace corvana::home
