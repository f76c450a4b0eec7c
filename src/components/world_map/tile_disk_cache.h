#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace corvana::worldmap {

// Map tiles on disk under one directory, at most capBytes in all: storing a tile evicts the
// least recently used ones until the rest fit. Use is recorded in the files' modification
// times, so the order survives a restart.
class TileDiskCache
{
public:
    static constexpr qint64 kDefaultCapBytes = 32LL * 1024 * 1024;

    TileDiskCache(const QString &directory, qint64 capBytes = kDefaultCapBytes);

    // The tile stored under that relative path ("dark_nolabels/6/52/26.png"), marked as used.
    std::optional<QByteArray> read(const QString &relativePath);
    // Stores a tile; false when it cannot be written or alone exceeds the cap.
    bool write(const QString &relativePath, const QByteArray &data);

    [[nodiscard]] bool contains(const QString &relativePath) const { return m_entries.contains(relativePath); }
    [[nodiscard]] qint64 totalBytes() const { return m_total; }
    [[nodiscard]] qint64 capBytes() const { return m_cap; }
    [[nodiscard]] QString directory() const { return m_directory; }

private:
    struct Entry
    {
        qint64 size = 0;
        qint64 stamp = 0; // milliseconds since 1970 of the last use
    };

    void loadIndex();
    void evictUntilBelow(qint64 limit);
    void remove(const QString &relativePath);
    qint64 nextStamp();
    void touch(const QString &relativePath, qint64 stamp) const;
    [[nodiscard]] QString absolute(const QString &relativePath) const;

    QString m_directory;
    qint64 m_cap;
    qint64 m_total = 0;
    qint64 m_lastStamp = 0;
    QHash<QString, Entry> m_entries;
};

} // namespace corvana::worldmap
