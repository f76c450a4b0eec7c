#pragma once

#include "components/world_map/world_map_item.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>

namespace corvana::worldmap {

class TileLoader;

// Paints the raster tiles of a Web Mercator view over the plain background colour.
class TileLayer : public QQuickPaintedItem
{
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFFE0E0E0;
    static constexpr int kTileSize = 256;
    static constexpr int kMaxZoom = 19;

    explicit TileLayer(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;
    void setCamera(const MapPoint &camera);
    void setDark(bool dark);
    void setLoader(TileLoader *loader);
    void setRadius(double radius);

private:
    double m_radius = 0;
    MapPoint m_camera;
    bool m_dark = false;
    QPointer<TileLoader> m_loader;
};

// The world drawn from a public raster tile service (label-free tiles in the theme's
// brightness), zoom 6 around a known location and 4 without one; no user interaction.
class WorldMapTile : public WorldMapItem
{
    Q_OBJECT
    QML_ELEMENT
    // Where tiles come from (scheme and host, optionally a path prefix).
    Q_PROPERTY(QUrl tileServer READ tileServer WRITE setTileServer NOTIFY tileServerChanged)
    // Where downloaded tiles are kept; the application cache directory unless set.
    Q_PROPERTY(QString cacheDirectory READ cacheDirectory WRITE setCacheDirectory NOTIFY cacheDirectoryChanged)
    Q_PROPERTY(int pendingTiles READ pendingTiles NOTIFY tilesChanged)
public:
    explicit WorldMapTile(QQuickItem *parent = nullptr);
    ~WorldMapTile() override;

    static MapPoint targetFor(const MapInputs &inputs);
    static QString defaultCacheDirectory();

    [[nodiscard]] QUrl tileServer() const { return m_server; }
    [[nodiscard]] QString cacheDirectory() const { return m_cacheDirectory; }
    [[nodiscard]] int pendingTiles() const;
    void setTileServer(const QUrl &requested);
    void setCacheDirectory(const QString &requested);

signals:
    void tileServerChanged();
    void cacheDirectoryChanged();
    void tilesChanged();

protected:
    void syncLayers() override;

private:
    void rebuildLoader();

    QUrl m_server;
    QString m_cacheDirectory;
    TileLayer *m_tiles;
    TileLoader *m_loader = nullptr;
};

} // namespace corvana::worldmap
