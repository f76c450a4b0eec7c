/*
 * Exercises a size-capped tile store on disk and the loader built on top of it. The store tests
 * write plain byte blocks into a temporary directory and compare the counted bytes with the files
 * that are really there. The loader tests follow a tile from a first request that returns a null
 * image, through a ready or failed signal, to a repeat request answered without the network. Where
 * a second cache or loader is opened on the same directory, it stands for the next run of the
 * program, so only what reached the disk can carry over.
 */
#include "components/world_map/tile_disk_cache.h"
#include "components/world_map/tile_loader.h"
#include "support/file_size_limit.h"
#include "support/local_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvana::worldmap;
using corvana::test::FileSizeLimit;
using corvana::test::LocalHttpServer;

namespace {

// Encodes a solid 256 by 256 picture in memory. PNG is lossless, so a test can compare a decoded
// pixel with the exact colour passed in.
QByteArray pngOf(QColor colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The body is sent as given and is not checked to be a picture, which lets a test serve other
// bytes under an image content type.
LocalHttpServer::Route pngRoute(const QByteArray &body)
{
    LocalHttpServer::Route route;
    route.contentType = "image/png";
    route.body = body;
    return route;
}

} // namespace

class TestMapTiles : public QObject
{
    Q_OBJECT

private slots:
    void tilePaths()
    {
        // The inner parentheses keep the commas of the braced key from splitting the macro's
        // arguments.
        QCOMPARE((TileKey{true, 6, 52, 24, false}.path()), QStringLiteral("/dark_nolabels/6/52/24.png"));
        QCOMPARE((TileKey{false, 4, 13, 6, true}.path()), QStringLiteral("/light_nolabels/4/13/6@2x.png"));
    }

    void evictsTheLeastRecentlyUsedTilesUnderTheCap()
    {
        QTemporaryDir dir;
        const QByteArray kilobyte(1000, 'x');
        {
            TileDiskCache cache(dir.path(), 3000);
            QVERIFY(cache.write(QStringLiteral("s/1/0/a.png"), kilobyte));
            QVERIFY(cache.write(QStringLiteral("s/1/0/b.png"), kilobyte));
            QVERIFY(cache.write(QStringLiteral("s/1/0/c.png"), kilobyte));
            QCOMPARE(cache.totalBytes(), 3000);
            QVERIFY(cache.read(QStringLiteral("s/1/0/a.png"))); // a is now the most recent
            // A fourth tile would make 4000 bytes against a cap of 3000. The order of use is b, c,
            // a after the read above, so b goes and the total returns to 3000.
            QVERIFY(cache.write(QStringLiteral("s/1/0/d.png"), kilobyte));
            QCOMPARE(cache.totalBytes(), 3000);
            QVERIFY(cache.contains(QStringLiteral("s/1/0/a.png")));
            QVERIFY(!cache.contains(QStringLiteral("s/1/0/b.png")));
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("s/1/0/b.png"))));
            QVERIFY(!cache.read(QStringLiteral("s/1/0/b.png")));
        }
        // After a restart the order of use still holds: c is the oldest now.
        TileDiskCache reopened(dir.path(), 2000);
        // The directory held 3000 bytes and the new cap is 2000, so one tile has to go although
        // nothing was written since reopening.
        QCOMPARE(reopened.totalBytes(), 2000);
        QVERIFY(!reopened.contains(QStringLiteral("s/1/0/c.png")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("s/1/0/c.png"))));
        QCOMPARE(*reopened.read(QStringLiteral("s/1/0/a.png")), kilobyte);
        QVERIFY(reopened.contains(QStringLiteral("s/1/0/d.png")));
    }

    void refusesATileLargerThanTheWholeCap()
    {
        QTemporaryDir dir;
        TileDiskCache cache(dir.path(), 1000);
        QVERIFY(cache.write(QStringLiteral("s/a.png"), QByteArray(600, 'x')));
        // One byte over the cap. The refusal must come before any eviction, otherwise a.png would
        // be thrown out for a tile that can't fit anyway.
        QVERIFY(!cache.write(QStringLiteral("s/big.png"), QByteArray(1001, 'x')));
        QVERIFY(cache.contains(QStringLiteral("s/a.png")));
        QCOMPARE(cache.totalBytes(), 600);
    }

    void tileThatCannotBeStoredIsNeitherKeptNorCounted()
    {
        QTemporaryDir dir;
        TileDiskCache cache(dir.path(), 1000);
        QVERIFY(cache.write(QStringLiteral("s/a.png"), QByteArray(60, 'x')));
        {
            const FileSizeLimit full(100);
            // Without a working limit the refused writes below would prove nothing, so the test
            // stops here if it is not in force.
            QVERIFY(full.active());
            QVERIFY(!cache.write(QStringLiteral("s/b.png"), QByteArray(600, 'y')));
            // Overwriting fails as well, and the earlier 60-byte version is not kept: the
            // directory is empty and the total is 0 afterwards.
            QVERIFY(!cache.write(QStringLiteral("s/a.png"), QByteArray(700, 'z')));
        }
        QVERIFY(!cache.contains(QStringLiteral("s/b.png")));
        // Hidden files are listed too, so a leftover temporary file with a dot name would also be
        // found.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("s"))).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(cache.totalBytes(), 0);
        // A reopened cache finds no half-written tile to serve.
        TileDiskCache reopened(dir.path(), 1000);
        QVERIFY(!reopened.read(QStringLiteral("s/b.png")));
    }

    void rewritingATileReplacesItsSize()
    {
        QTemporaryDir dir;
        TileDiskCache cache(dir.path(), 1000);
        QVERIFY(cache.write(QStringLiteral("s/a.png"), QByteArray(600, 'x')));
        // Adding the sizes would give 1300, over the cap of 1000. The old 600 has to be taken off
        // first, which leaves 700.
        QVERIFY(cache.write(QStringLiteral("s/a.png"), QByteArray(700, 'y')));
        QCOMPARE(cache.totalBytes(), 700);
        QCOMPARE(*cache.read(QStringLiteral("s/a.png")), QByteArray(700, 'y'));
    }

    void fetchesOnceThenServesFromTheCache()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.route(QStringLiteral("/light_nolabels/3/6/3.png"), pngRoute(pngOf(Qt::red)));
        QTemporaryDir dir;
        const TileKey key{false, 3, 6, 3, false};
        {
            TileLoader loader(server.url(), dir.path());
            // The spy is attached before the first request so that the signal can't be missed.
            QSignalSpy ready(&loader, &TileLoader::tileReady);
            QVERIFY(loader.tile(key).isNull());
            QVERIFY(loader.tile(key).isNull()); // asked again while in flight: no second request
            QVERIFY(ready.wait());
            // The signal carries the path relative to the cache directory, without the leading
            // slash that the key's path has.
            QCOMPARE(ready.first().first().toString(), QStringLiteral("light_nolabels/3/6/3.png"));
            const QImage image = loader.tile(key);
            QCOMPARE(image.size(), QSize(256, 256));
            QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
            QVERIFY(QFile::exists(dir.filePath(QStringLiteral("light_nolabels/3/6/3.png"))));
        }
        // A new loader (the next run) finds it on disk without asking the server.
        TileLoader again(server.url(), dir.path());
        // No event loop runs between this call and the pixel check, so the disk copy must be
        // returned by the first call itself.
        const QImage fromDisk = again.tile(key);
        QCOMPARE(fromDisk.pixelColor(10, 10), QColor(Qt::red));
        // One server serves both loaders, so a count of 1 covers the repeated call in flight as
        // well as the second run.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/light_nolabels/3/6/3.png"));
        QCOMPARE(again.pendingCount(), 0);
    }

    void aServerPathPrefixIsKept()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.route(QStringLiteral("/tiles/dark_nolabels/2/1/1@2x.png"), pngRoute(pngOf(Qt::blue)));
        QTemporaryDir dir;
        // The key's path begins with a slash. Resolving it against the base as an absolute path
        // would drop "tiles/" and miss the route above.
        TileLoader loader(server.url(QStringLiteral("tiles/")), dir.path());
        QSignalSpy ready(&loader, &TileLoader::tileReady);
        loader.tile({true, 2, 1, 1, true});
        QVERIFY(ready.wait());
        QCOMPARE(loader.tile({true, 2, 1, 1, true}).pixelColor(0, 0), QColor(Qt::blue));
    }

    void failedTilesAreNeitherCachedNorAskedForAgainAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("not found") << 404 << QByteArray("missing");
        // This row still goes out as image/png with status 200, so the failure has to come from
        // the bytes not decoding.
        QTest::addRow("not an image") << 200 << QByteArray("<html>blocked</html>");
    }

    void failedTilesAreNeitherCachedNorAskedForAgainAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route = pngRoute(body);
        route.status = status;
        server.route(QStringLiteral("/light_nolabels/1/0/0.png"), route);
        QTemporaryDir dir;
        TileLoader loader(server.url(), dir.path());
        QSignalSpy failed(&loader, &TileLoader::tileFailed);
        QVERIFY(loader.tile({false, 1, 0, 0, false}).isNull());
        QVERIFY(failed.wait());
        // Asked straight after the failure, the loader must remember it: nothing becomes pending
        // and the server's count stays at 1.
        QVERIFY(loader.tile({false, 1, 0, 0, false}).isNull());
        QCOMPARE(loader.pendingCount(), 0);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(loader.diskCache().totalBytes(), 0);
        // Directories are listed too, so not even an empty style or zoom folder may be left
        // behind.
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void aRefusedConnectionFailsTheTile()
    {
        QTemporaryDir dir;
        TileLoader loader(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::refusingPort())), dir.path());
        QSignalSpy failed(&loader, &TileLoader::tileFailed);
        loader.tile({false, 0, 0, 0, false});
        QVERIFY(failed.wait());
        // A connection error must clear the pending entry just as an HTTP answer does.
        QCOMPARE(loader.pendingCount(), 0);
    }
};

// QImage works without a GUI application, so the core application with its event loop is enough.
QTEST_GUILESS_MAIN(TestMapTiles)
#include "tst_map_tiles.moc"
