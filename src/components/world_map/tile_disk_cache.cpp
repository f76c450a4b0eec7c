/*
 * Keeps PNG files under a directory within a byte budget by means of an in-memory index of sizes
 * and last-use stamps. The constructor builds the index from the files present, and reads and
 * writes then keep index, running total and file times in step. Entries leave only through remove,
 * which adjusts the total and deletes the file together.
 */
#include "components/world_map/tile_disk_cache.h"

#include "base/checked_write.h"

#include "base/checked_write.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace corvana::worldmap {

TileDiskCache::TileDiskCache(const QString &directory, qint64 capBytes)
    : m_directory(QDir::cleanPath(directory))
    , m_cap(capBytes)
{
    loadIndex();
    // Files left from an earlier run may exceed the present cap, so they are trimmed at once.
    evictUntilBelow(m_cap);
}

QString TileDiskCache::absolute(const QString &relativePath) const
{
    return m_directory + QLatin1Char('/') + relativePath;
}

void TileDiskCache::loadIndex()
{
    const QDir root(m_directory);
    QDirIterator it(m_directory, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const qint64 stamp = info.lastModified().toMSecsSinceEpoch();
        m_entries.insert(root.relativeFilePath(info.filePath()), {info.size(), stamp});
        m_total += info.size();
        // Starting from the newest file time keeps new stamps above the loaded ones, even if the
        // clock has gone back.
        m_lastStamp = std::max(m_lastStamp, stamp);
    }
}

qint64 TileDiskCache::nextStamp()
{
    // Strictly increasing, so two uses within one millisecond still keep their order.
    m_lastStamp = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastStamp + 1);
    return m_lastStamp;
}

void TileDiskCache::touch(const QString &relativePath, qint64 stamp) const
{
    QFile file(absolute(relativePath));
    // ReadWrite is needed because setFileTime works on an open file, and WriteOnly would truncate
    // the tile.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(stamp), QFileDevice::FileModificationTime);
}

std::optional<QByteArray> TileDiskCache::read(const QString &relativePath)
{
    const auto found = m_entries.find(relativePath);
    if (found == m_entries.end())
        return std::nullopt;
    QFile file(absolute(relativePath));
    if (!file.open(QIODevice::ReadOnly)) {
        // The file cannot be opened, so its entry is dropped and its size no longer counts towards
        // the total.
        remove(relativePath);
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    file.close();
    found->stamp = nextStamp();
    touch(relativePath, found->stamp);
    return data;
}

bool TileDiskCache::write(const QString &relativePath, const QByteArray &data)
{
    const qint64 size = data.size();
    if (size > m_cap)
        return false;
    // The old version goes first so that its bytes are not counted against the new one. If a later
    // step fails, the path simply has no entry.
    remove(relativePath);
    // With a cap of 100 and a tile of 30, the others must shrink to 70 or less.
    evictUntilBelow(m_cap - size);

    const QString path = absolute(relativePath);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (!writeFileChecked(path, data))
        return false;
    const qint64 stamp = nextStamp();
    touch(relativePath, stamp);
    m_entries.insert(relativePath, {size, stamp});
    m_total += size;
    return true;
}

void TileDiskCache::remove(const QString &relativePath)
{
    const auto found = m_entries.find(relativePath);
    if (found == m_entries.end())
        return;
    m_total -= found->size;
    m_entries.erase(found);
    QFile::remove(absolute(relativePath));
}

void TileDiskCache::evictUntilBelow(qint64 limit)
{
    while (m_total > limit && !m_entries.isEmpty()) {
        // This is a copy of the key because remove still uses its argument after erasing the
        // entry.
        QString oldest;
        qint64 oldestStamp = std::numeric_limits<qint64>::max();
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (it->stamp < oldestStamp) {
                oldestStamp = it->stamp;
                oldest = it.key();
            }
        }
        remove(oldest);
    }
}

} // namespace corvana::worldmap
