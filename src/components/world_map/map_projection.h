#pragma once

#include <QByteArrayView>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace corvana::worldmap {

// Where the view looks when no exit location is known yet.
inline constexpr double kDefaultLatitude = 35;
inline constexpr double kDefaultLongitude = 104;

// Degrees of longitude (and, on the dot grid, of latitude) per pixel at a zoom level.
[[nodiscard]] double degPerPx(double zoom);
// 2^zoom rounded to the nearest integer: the number of 360-degree spans the world is cut into.
[[nodiscard]] int zoomDivisions(double zoom);

[[nodiscard]] double easeInOutCubic(double t);
// The usual "ease out" cubic Bézier (0, 0, 0.58, 1).
[[nodiscard]] double easeOut(double t);

// The half-degree land/sea mask: 360 rows (north first) of 720 columns (from 180° W).
class LandMask
{
public:
    static constexpr int kRows = 360;
    static constexpr int kColumns = 720;
    static constexpr int kCells = kRows * kColumns;

    // The mask compiled into the program, read on first use.
    static const LandMask &embedded();

    // Exactly 64 800 lowercase hexadecimal digits, each giving four cells, most significant
    // bit first; anything else yields no mask.
    static std::optional<LandMask> parseHex(QByteArrayView hex);

    [[nodiscard]] bool isLand(int row, int column) const;
    [[nodiscard]] int landCount() const;

private:
    std::vector<bool> m_cells;
};

struct MaskCell
{
    int row = 0;
    int column = 0;
    friend bool operator==(const MaskCell &, const MaskCell &) = default;
};

// What the dot grid shows: the marker's position and zoom, how far the view is moved south of
// it, and the painted size.
struct DotGridView
{
    double latitude = kDefaultLatitude;
    double longitude = kDefaultLongitude;
    double zoom = 2.5;
    double centerShift = 0.5;
    double width = 0;
    double height = 0;
};

// Latitude at the vertical centre of the view.
[[nodiscard]] double viewCenterLatitude(double markerLatitude, double zoom, double centerShift);
// Longitude brought into [-180, 180).
[[nodiscard]] double wrapLongitude(double longitude);
// The mask row under a pixel row (may lie outside 0–359 beyond a pole) and the mask column
// under a pixel column (always inside 0–719: longitudes wrap round the globe).
[[nodiscard]] int dotMaskRow(const DotGridView &view, double y);
[[nodiscard]] int dotMaskColumn(const DotGridView &view, double x);
// The mask cell under a pixel of the view; none when the pixel lies beyond a pole.
[[nodiscard]] std::optional<MaskCell> dotMaskCell(const DotGridView &view, double x, double y);
// Vertical position of the marker: above the centre by the distance the view was moved south.
[[nodiscard]] double markerY(const DotGridView &view);

// The non-empty ones of city and country, joined by ", ".
[[nodiscard]] QString locationLabel(const QString &city, const QString &country);

// Web Mercator: the position of a point in tile units at an integer or fractional zoom
// (x in [0, 2^zoom), y growing southwards; latitudes clamped to the projection's limit).
[[nodiscard]] QPointF tilePosition(double latitude, double longitude, double zoom);
// The inverse of tilePosition for the latitude.
[[nodiscard]] double latitudeAtTileY(double y, double zoom);

} // namespace corvana::worldmap
