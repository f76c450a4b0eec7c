/*
 * Converts between geographic coordinates and pixels for two views: a dot grid with the same
 * degrees per pixel on both axes, and Web Mercator tiles. On the dot grid a pixel goes through
 * dotMaskRow and dotMaskColumn to dotMaskCell, whose result indexes the land mask.
 * viewCenterLatitude and markerY both derive the southward shift from zoomDivisions, so they must
 * change together or the marker leaves its true latitude. Apart from the shared embedded mask, the
 * functions keep no state.
 */
#include "components/world_map/map_projection.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvana::worldmap {

namespace {

// At this latitude asinh(tan(phi)) equals pi, so the projected world is exactly as tall as it is
// wide.
constexpr double kMercatorLimit = 85.0511287798066;

// One coordinate of a cubic Bézier from (0, 0) to (1, 1) at parameter s.
double bezier(double s, double p1, double p2)
{
    const double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

double degPerPx(double zoom)
{
    return 360.0 / (256.0 * std::exp2(zoom));
}

int zoomDivisions(double zoom)
{
    // Zoom 2.5 gives 5.66, rounded to 6, so one division spans 60 degrees. The floor of 1 keeps
    // callers from dividing by zero at strongly negative zooms.
    return std::max(1, static_cast<int>(std::lround(std::exp2(zoom))));
}

double easeInOutCubic(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

double easeOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // x(s) rises monotonically, so bisection finds the parameter whose x is t.
    double lo = 0, hi = 1;
    // Forty halvings narrow the parameter to about 1e-12, after which the y curve is evaluated at
    // that same parameter.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(mid, 0.0, 0.58) < t ? lo : hi) = mid;
    }
    return bezier((lo + hi) / 2, 0.0, 1.0);
}

const LandMask &LandMask::embedded()
{
    static const LandMask mask = [] {
        QFile file(QStringLiteral(":/assets/land_mask.hex"));
        if (file.open(QIODevice::ReadOnly)) {
            if (auto parsed = parseHex(file.readAll()))
                return std::move(*parsed);
        }
        appLogger().e(log_tag::kWorldMap + QStringLiteral("land mask missing or malformed; the dot map stays empty"));
        LandMask empty;
        // The fallback has full size, so isLand can index it like a parsed mask and finds only
        // sea.
        empty.m_cells.assign(kCells, false);
        return empty;
    }();
    return mask;
}

std::optional<LandMask> LandMask::parseHex(QByteArrayView hex)
{
    // The length must match exactly; even a trailing newline in the data is rejected.
    if (hex.size() != kCells / 4)
        return std::nullopt;
    LandMask mask;
    mask.m_cells.resize(kCells);
    for (qsizetype i = 0; i < hex.size(); ++i) {
        const int value = hexValue(hex[i]);
        if (value < 0)
            return std::nullopt;
        // The digit 'a' (1010) sets the first and third of its four cells.
        for (int bit = 0; bit < 4; ++bit)
            mask.m_cells[4 * i + bit] = (value >> (3 - bit)) & 1;
    }
    return mask;
}

bool LandMask::isLand(int row, int column) const
{
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return false;
    return m_cells[static_cast<size_t>(row) * kColumns + column];
}

int LandMask::landCount() const
{
    return static_cast<int>(std::count(m_cells.begin(), m_cells.end(), true));
}

double viewCenterLatitude(double markerLatitude, double zoom, double centerShift)
{
    return markerLatitude - (360.0 / zoomDivisions(zoom)) * centerShift;
}

double wrapLongitude(double longitude)
{
    // fmod keeps the sign of its dividend: -190 gives -10, which becomes 350 and finally 170.
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

int dotMaskRow(const DotGridView &view, double y)
{
    const double latitude
        = viewCenterLatitude(view.latitude, view.zoom, view.centerShift) - (y - view.height / 2) * degPerPx(view.zoom);
    // Latitude 35 falls in row 110. Clamping to -1 and 360 keeps the int conversion in range while
    // still marking pixels beyond a pole as outside.
    const double row = std::floor((90.0 - latitude) / 0.5);
    return static_cast<int>(std::clamp(row, -1.0, double(LandMask::kRows)));
}

int dotMaskColumn(const DotGridView &view, double x)
{
    const double longitude = wrapLongitude((x - view.width / 2) * degPerPx(view.zoom) + view.longitude);
    // Rounding can bring a longitude just below 180 up to the edge; it belongs to the last column.
    return std::min(static_cast<int>(std::floor((longitude + 180.0) / 0.5)), LandMask::kColumns - 1);
}

std::optional<MaskCell> dotMaskCell(const DotGridView &view, double x, double y)
{
    const int row = dotMaskRow(view, y);
    const int column = dotMaskColumn(view, x);
    if (row < 0 || row >= LandMask::kRows || column < 0 || column >= LandMask::kColumns)
        return std::nullopt;
    return MaskCell{row, column};
}

double markerY(const DotGridView &view)
{
    // With zoom 2.5 and shift 0.5 the view moves 30 degrees south, which puts the marker about 121
    // pixels above the middle.
    return view.height / 2 - (360.0 / zoomDivisions(view.zoom)) * view.centerShift / degPerPx(view.zoom);
}

QString locationLabel(const QString &city, const QString &country)
{
    QStringList parts;
    for (const QString &part : {city, country}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

QPointF tilePosition(double latitude, double longitude, double zoom)
{
    const double scale = std::exp2(zoom);
    // Without the clamp the tangent would grow towards infinity near the poles.
    const double phi = std::clamp(latitude, -kMercatorLimit, kMercatorLimit) * std::numbers::pi / 180.0;
    const double x = (longitude + 180.0) / 360.0 * scale;
    const double y = (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0 * scale;
    return {x, std::clamp(y, 0.0, scale)};
}

double latitudeAtTileY(double y, double zoom)
{
    const double n = std::numbers::pi * (1.0 - 2.0 * y / std::exp2(zoom));
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

} // namespace corvana::worldmap
