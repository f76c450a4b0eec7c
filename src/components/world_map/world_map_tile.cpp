/*
 * Draws a Web Mercator map from raster tiles and places the marker on it. WorldMapTile turns the
 * inputs into a camera target, owns the tile loader and, on each sync, passes the current camera
 * and theme to TileLayer. TileLayer works out the visible tiles when it paints and asks the loader
 * for each one; the loader's tileReady signal triggers the repaint that shows a late arrival. The
 * loader is created only after component completion, and changing the server or cache directory
 * later replaces it.
 */
#include "components/world_map/world_map_tile.h"

#include "components/world_map/map_marker_layer.h"
#include "components/world_map/map_projection.h"
#include "components/world_map/tile_loader.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QStandardPaths>

#include <cmath>

namespace corvana::worldmap {

namespace {

// Tile-unit offset from b to a along x, the short way round a world 2^zoom tiles wide.
double wrappedDelta(double a, double b, double worldTiles)
{
    // In a world 64 tiles wide, a = 63 and b = 1 give 62, which becomes -2: two tiles to the west
    // instead of 62 to the east.
    double d = std::fmod(a - b, worldTiles);
    if (d < -worldTiles / 2)
        d += worldTiles;
    else if (d >= worldTiles / 2)
        d -= worldTiles;
    return d;
}

} // namespace

TileLayer::TileLayer(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setEnabled(false);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void TileLayer::setCamera(const MapPoint &camera)
{
    if (camera == m_camera)
        return;
    m_camera = camera;
    update();
}

void TileLayer::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    update();
}

void TileLayer::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
}

// The old loader is disconnected so that it can no longer trigger repaints. If it was deleted
// beforehand, the QPointer is already null and its connections are gone.
void TileLayer::setLoader(TileLoader *loader)
{
    if (m_loader)
        disconnect(m_loader, nullptr, this, nullptr);
    m_loader = loader;
    if (m_loader)
        connect(m_loader, &TileLoader::tileReady, this, [this] { update(); });
    update();
}

void TileLayer::paint(QPainter *painter)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    if (m_radius > 0) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(shape);
    }
    // Filled before the loader check, so the background shows without a loader and wherever a tile
    // is still missing.
    painter->fillRect(QRectF(0, 0, width(), height()), QColor::fromRgba(kBackground));
    if (!m_loader)
        return;
    // Tiles exist only at whole zoom levels, so the nearest one is drawn scaled. Zoom 5.4 uses
    // level 5 with tiles about 338 units wide, and zoom 5.6 uses level 6 with tiles about 194
    // wide.
    const int level = std::clamp(static_cast<int>(std::lround(m_camera.zoom)), 0, kMaxZoom);
    const double tileSize = kTileSize * std::exp2(m_camera.zoom - level);
    const int worldTiles = 1 << level;
    const QPointF centre = tilePosition(m_camera.latitude, wrapLongitude(m_camera.longitude), level);
    const bool highDensity = window() && window()->effectiveDevicePixelRatio() > 1.0;

    // Half the view measured in tiles. A width of 800 with tiles of 256 gives 1.5625, so a centre
    // at x = 10.3 covers columns 8 to 11.
    const double halfW = width() / 2 / tileSize;
    const double halfH = height() / 2 / tileSize;
    const int firstX = static_cast<int>(std::floor(centre.x() - halfW));
    const int lastX = static_cast<int>(std::floor(centre.x() + halfW));
    // Rows are clamped because the map ends at the top and bottom. Columns are not, since the
    // world repeats sideways.
    const int firstY = std::max(0, static_cast<int>(std::floor(centre.y() - halfH)));
    const int lastY = std::min(worldTiles - 1, static_cast<int>(std::floor(centre.y() + halfH)));

    painter->setRenderHint(QPainter::SmoothPixmapTransform, std::abs(tileSize - kTileSize) > 0.01 || highDensity);
    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            // The remainder of a negative number is negative in C++, hence the second step: with
            // 64 tiles, column -1 becomes 63.
            const int wrappedX = ((tx % worldTiles) + worldTiles) % worldTiles;
            const TileKey key{m_dark, level, wrappedX, ty, highDensity};
            // Whole-pixel edges keep seams from showing between neighbouring tiles.
            const double left = std::floor(width() / 2 + (tx - centre.x()) * tileSize);
            const double top = std::floor(height() / 2 + (ty - centre.y()) * tileSize);
            // Computed with the same expression as the left edge of the next column, so both round
            // to the same pixel. Tile widths may therefore differ by one.
            const double right = std::floor(width() / 2 + (tx + 1 - centre.x()) * tileSize);
            const double bottom = std::floor(height() / 2 + (ty + 1 - centre.y()) * tileSize);
            const QRectF target(left, top, right - left, bottom - top);
            // This call may start a download, so painting is what requests tiles, and just those
            // in the visible range.
            const QImage image = m_loader->tile(key);
            if (!image.isNull()) {
                painter->drawImage(target, image);
                continue;
            }
            // Until the tile arrives, its parent (if already in memory) stands in, enlarged.
            if (level == 0)
                continue;
            const QImage parent = m_loader->cachedTile({m_dark, level - 1, wrappedX / 2, ty / 2, highDensity});
            if (parent.isNull())
                continue;
            const double half = parent.width() / 2.0;
            // Picks the quarter of the parent that covers this tile. Tile 53, 26 has parent 26, 13
            // and lies in its right column and top row, so a parent 256 pixels wide is read from
            // 128, 0 at a size of 128 by 128.
            painter->drawImage(target, parent, QRectF((wrappedX % 2) * half, (ty % 2) * half, half, half));
        }
    }
}

WorldMapTile::WorldMapTile(QQuickItem *parent)
    : WorldMapItem(&WorldMapTile::targetFor, targetFor({}), new MapMarkerLayer(MapMarkerLayer::Style::Disc), parent)
    , m_server(QUrl(QString::fromLatin1(kTileServiceHost)))
    , m_cacheDirectory(defaultCacheDirectory())
    , m_tiles(new TileLayer(this))
{ }

WorldMapTile::~WorldMapTile() = default;

// The centre shift is counted in tile widths of 360 / 2^zoom degrees and subtracted from the
// latitude, which moves the camera south and the marker up. At zoom 6 a tile is 5.625 degrees, so
// a shift of 0.5 turns latitude 50 into 47.1875.
MapPoint WorldMapTile::targetFor(const MapInputs &inputs)
{
    const bool located = inputs.hasLocation();
    const double zoom = located ? 6 : 4;
    const double latitude = located ? *inputs.latitude : kDefaultLatitude;
    const double longitude = located ? *inputs.longitude : kDefaultLongitude;
    const double k = std::lround(zoom);
    return {latitude - (360.0 / std::exp2(k)) * inputs.centerShift, longitude, zoom};
}

QString WorldMapTile::defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map_tiles");
}

int WorldMapTile::pendingTiles() const
{
    return m_loader ? m_loader->pendingCount() : 0;
}

void WorldMapTile::setTileServer(const QUrl &requested)
{
    // The fallback is resolved before the comparison, so clearing the property while the default
    // is in use changes nothing.
    const QUrl server = requested.isEmpty() ? QUrl(QString::fromLatin1(kTileServiceHost)) : requested;
    if (server == m_server)
        return;
    m_server = server;
    emit tileServerChanged();
    // Before completion the value is just stored, and the first loader is built with it in
    // syncLayers.
    if (isComponentComplete())
        rebuildLoader();
}

void WorldMapTile::setCacheDirectory(const QString &requested)
{
    const QString directory = requested.isEmpty() ? defaultCacheDirectory() : requested;
    if (directory == m_cacheDirectory)
        return;
    m_cacheDirectory = directory;
    emit cacheDirectoryChanged();
    if (isComponentComplete())
        rebuildLoader();
}

void WorldMapTile::rebuildLoader()
{
    // The old loader goes before the new one is made, so two disk caches never keep separate
    // indexes and totals for the same directory. A download still waiting in the old loader
    // notices the deletion and ends without effect.
    delete m_loader;
    m_loader = new TileLoader(m_server, m_cacheDirectory, this);
    connect(m_loader, &TileLoader::tileReady, this, &WorldMapTile::tilesChanged);
    connect(m_loader, &TileLoader::tileFailed, this, &WorldMapTile::tilesChanged);
    m_tiles->setLoader(m_loader);
}

void WorldMapTile::syncLayers()
{
    // The loader is made once the server and cache settings of the declaration are known.
    if (!m_loader && isComponentComplete())
        rebuildLoader();
    const MapPoint camera = motion().current();
    m_tiles->setSize(size());
    m_tiles->setCamera(camera);
    m_tiles->setDark(dark());
    m_tiles->setRadius(radius());

    const MapInputs &inputs = appliedInputs();
    if (!inputs.hasLocation())
        return;
    const double zoom = camera.zoom;
    // The fractional zoom gives the same scale as the painted tiles, 256 * 2^zoom units for the
    // whole world, so the marker stays on its place during a zoom.
    const double world = std::exp2(zoom);
    const QPointF markerTile = tilePosition(*inputs.latitude, wrapLongitude(*inputs.longitude), zoom);
    const QPointF cameraTile = tilePosition(camera.latitude, wrapLongitude(camera.longitude), zoom);
    // Takes the short way round, so a marker just across the date line from the camera lands
    // beside it. A marker at tile x 52.5 with the camera at 52.25 sits 64 units right of the
    // centre.
    const double dx = wrappedDelta(markerTile.x(), cameraTile.x(), world) * TileLayer::kTileSize;
    const double dy = (markerTile.y() - cameraTile.y()) * TileLayer::kTileSize;
    marker()->placeAt({width() / 2 + dx, height() / 2 + dy});
}

} // namespace corvana::worldmap
