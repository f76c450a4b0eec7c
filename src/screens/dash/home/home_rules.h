#pragma once

#include "nodes/node_record.h"

#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The home tab's pure rules: what decides a core restart, which offers a subscription card
// makes and which layout fits the window. Kept free of state so they are
// tested as tables.
namespace corvana::home {

// "address:port:protocol" of every node (falling back to server / server_port / type), sorted
// and joined with "|": the same servers in another order give the same fingerprint.
QString nodesFingerprint(const NodeList &nodes);

// A period price of a plan: the panel's key ("month_price" …) and the amount in fen.
using PeriodPrice = std::pair<QString, long long>;

// The renewal the card offers: the cheapest positive period price, the earlier period on a tie.
std::optional<PeriodPrice> cheapestRenewal(const std::vector<PeriodPrice> &prices);

// The renew button shows when the plan expires in fewer than 24 whole hours, has not expired
// and the plan allows renewal (renew flag 1).
bool renewOffered(std::optional<qint64> expiredAt, qint64 now, std::optional<long long> renewFlag);

// The reset button shows at 95 % use or more when the plan sells a traffic reset.
bool resetOffered(double usagePercent, std::optional<long long> resetPrice);

// Colour of the traffic use: "error" above 90 %, "warning" above 70 %, else "primary".
QString usageTone(double usagePercent);
// p × 100 rounded half up, as "37%".
QString usagePercentText(double usagePercent);

// Whole days until expiry (truncated), for the tablet's expiry card.
long long daysLeft(qint64 expiredAt, qint64 now);

enum class Layout { Portrait, LandscapeTablet, LandscapePhone };
// The arrangement for a window: portrait unless wider than tall; tablet when the shortest
// side is 600 or more.
Layout layoutFor(QSizeF size);
// Shortest side / 400, clamped to 1.0 … 1.15.
double scaleFor(QSizeF size);

} // namespace corvana::home
