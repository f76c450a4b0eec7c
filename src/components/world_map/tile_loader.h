#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana {
class HttpClient;
}

namespace corvana::worldmap {

class TileDiskCache;

// The public basemap service of the tile map; its label-free styles suit a marker with its own label.
inline constexpr char kTileServiceHost[] = "https://basemaps.cartocdn.com";

struct TileKey
{
    bool dark = false;
    int z = 0;
    int x = 0;
    int y = 0;
    bool highDensity = false;

    // "/dark_nolabels/6/52/26@2x.png"
    [[nodiscard]] QString path() const;
    friend bool operator==(const TileKey &, const TileKey &) = default;
};

// Raster tiles for the tile map: from memory, else from the disk cache, else fetched from the
// tile service and then kept in both. Failed tiles are not asked for again for a while.
class TileLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryAfterMs = 30000;

    TileLoader(const QUrl &server, const QString &cacheDirectory, QObject *parent = nullptr);
    ~TileLoader() override;

    // The tile if it is at hand; otherwise starts fetching it and returns a null image.
    QImage tile(const TileKey &key);
    // The tile only if already decoded in memory; never fetches.
    [[nodiscard]] QImage cachedTile(const TileKey &key) const;

    [[nodiscard]] int pendingCount() const { return int(m_inFlight.size()); }
    [[nodiscard]] const TileDiskCache &diskCache() const { return *m_disk; }

signals:
    // A fetched tile arrived and is now at hand.
    void tileReady(const QString &path);
    void tileFailed(const QString &path);

private:
    QCoro::Task<> fetch(TileKey key);
    [[nodiscard]] static QString cachePath(const TileKey &key);

    QUrl m_server;
    std::shared_ptr<HttpClient> m_http;
    std::unique_ptr<TileDiskCache> m_disk;
    QCache<QString, QImage> m_memory;
    QSet<QString> m_inFlight;
    QHash<QString, qint64> m_failedAt;
    bool m_failureReported = false;
};

} // namespace corvana::worldmap
