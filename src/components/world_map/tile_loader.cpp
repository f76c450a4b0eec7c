/*
 * Serves map tiles from memory, then disk, then the network, without blocking on a download. A
 * miss returns a null image and starts a coroutine, which fills both caches and announces the
 * result by signal, so the caller asks again on tileReady. All stores, the in-flight set and the
 * failure times share one key, the tile path without its leading slash.
 */
#include "components/world_map/tile_loader.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "components/world_map/tile_disk_cache.h"
#include "services/http_client.h"

#include <QDateTime>
#include <QPointer>

namespace corvana::worldmap {

namespace {

// Memory cache cost in kibibytes: room for a few screens of high-density tiles.
constexpr int kMemoryCostKiB = 48 * 1024;

int costOf(const QImage &image)
{
    // A 512 by 512 tile at four bytes per pixel costs 1024, so 48 of them fill the cache. The
    // minimum of 1 stops tiny images from counting as free.
    return std::max(1, int(image.sizeInBytes() / 1024));
}

} // namespace

QString TileKey::path() const
{
    return QStringLiteral("/%1/%2/%3/%4%5.png")
        .arg(dark ? QStringLiteral("dark_nolabels") : QStringLiteral("light_nolabels"))
        .arg(z)
        .arg(x)
        .arg(y)
        .arg(highDensity ? QStringLiteral("@2x") : QString());
}

QString TileLoader::cachePath(const TileKey &key)
{
    return key.path().mid(1);
}

TileLoader::TileLoader(const QUrl &server, const QString &cacheDirectory, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_http(std::make_shared<HttpClient>())
    , m_disk(std::make_unique<TileDiskCache>(cacheDirectory))
    , m_memory(kMemoryCostKiB)
{ }

TileLoader::~TileLoader() = default;

QImage TileLoader::cachedTile(const TileKey &key) const
{
    const QImage *image = m_memory.object(cachePath(key));
    return image ? *image : QImage();
}

QImage TileLoader::tile(const TileKey &key)
{
    const QString path = cachePath(key);
    if (const QImage *image = m_memory.object(path))
        return *image;
    // Bytes that do not decode fall through to a download, whose result then overwrites the bad
    // file.
    if (auto bytes = m_disk->read(path)) {
        QImage image = QImage::fromData(*bytes, "PNG");
        if (!image.isNull()) {
            // QCache owns the pointer and may delete it during insert, so the local image is
            // returned instead.
            m_memory.insert(path, new QImage(image), costOf(image));
            return image;
        }
    }
    if (m_inFlight.contains(path))
        return {};
    const auto failed = m_failedAt.constFind(path);
    if (failed != m_failedAt.cend() && QDateTime::currentMSecsSinceEpoch() - *failed < kRetryAfterMs)
        return {};
    // Marked before the call because fetch runs at once up to its first suspension, and it is
    // fetch that clears the mark.
    m_inFlight.insert(path);
    fetch(key);
    return {};
}

// The key is taken by value since the caller's object may be gone when the coroutine resumes.
QCoro::Task<> TileLoader::fetch(TileKey key)
{
    QPointer<TileLoader> self(this);
    // The client stays alive in this frame even if the loader goes away mid-request.
    const std::shared_ptr<HttpClient> http = m_http;
    const QString path = cachePath(key);
    HttpRequest request;
    QString base = m_server.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    request.url = QUrl(base + key.path());
    request.headers.append({QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Corvana/" CORVANA_VERSION)});

    QByteArray body;
    QString failure;
    try {
        body = (co_await http->send(request)).body;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The loader may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_inFlight.remove(path);

    QImage image;
    if (failure.isEmpty()) {
        image = QImage::fromData(body, "PNG");
        // This also catches an exception with an empty message, because the body is then empty and
        // does not decode.
        if (image.isNull())
            failure = QStringLiteral("not a PNG image");
    }
    if (!failure.isEmpty()) {
        m_failedAt.insert(path, QDateTime::currentMSecsSinceEpoch());
        // One line per outage rather than one per tile.
        if (!m_failureReported)
            appLogger().w(log_tag::kWorldMap + QStringLiteral("tile download failed: %1").arg(failure));
        m_failureReported = true;
        emit tileFailed(path);
        co_return;
    }
    m_failureReported = false;
    m_failedAt.remove(path);
    m_disk->write(path, body);
    m_memory.insert(path, new QImage(image), costOf(image));
    // Emitted last, so a slot that calls tile() straight away finds the image in memory.
    emit tileReady(path);
}

} // namespace corvana::worldmap
