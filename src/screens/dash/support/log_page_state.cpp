/*
 * Keeps a snapshot of the log buffer and turns it into the rows of the list model. refresh()
 * compares a new snapshot with the last one: when it continues the old one, only the rows that
 * left and arrived change, otherwise applyFilter() rebuilds them. A change of level or search goes
 * through applyFilter() too, over the same snapshot, so it brings in no newer lines. rowsOf() and
 * shown() decide what passes on both paths.
 */
#include "screens/dash/support/log_page_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/toast.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace corvana {

namespace {

struct LevelLook
{
    const char *letter;
    LogPageState::Tone tone;
};

LevelLook lookOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return {"D", LogPageState::Muted};
    case LogLevel::Info:
        return {"I", LogPageState::Primary};
    case LogLevel::Warning:
        return {"W", LogPageState::Warning};
    case LogLevel::Error:
        return {"E", LogPageState::Danger};
    // Trace has no case of its own and lands here.
    default:
        return {"?", LogPageState::Muted};
    }
}

bool sameEntry(const LogEntry &a, const LogEntry &b)
{
    return a.time == b.time && a.level == b.level && a.message == b.message;
}

// How many entries at the start of `before` the buffer dropped when `after` continues it
// (the entries `before` kept, then newer ones); none when it does not.
std::optional<qsizetype> droppedBefore(const QList<LogEntry> &before, const QList<LogEntry> &after)
{
    if (before.isEmpty() || after.isEmpty())
        return std::nullopt;
    // The smallest drop that fits wins, and only the two ends of the overlap are compared. With
    // before A B C D and after C D E, dropping 0 would keep 4 entries, more than the 3 there are;
    // at 1, B is not C; at 2, C matches the first and D matches after.at(1), so the answer is 2.
    for (qsizetype dropped = 0; dropped < before.size(); ++dropped) {
        const qsizetype kept = before.size() - dropped;
        if (kept > after.size() || !sameEntry(before.at(dropped), after.first()))
            continue;
        if (sameEntry(before.last(), after.at(kept - 1)))
            return dropped;
    }
    return std::nullopt;
}

} // namespace

LogPageState::LogPageState(QObject *parent)
    : LogPageState(LogBuffer::instance(), parent)
{ }

LogPageState::LogPageState(LogBuffer &buffer, QObject *parent)
    : QObject(parent)
    , m_buffer(buffer)
{ }

void LogPageState::refresh()
{
    QList<LogEntry> next = m_buffer.entries();
    const std::optional<qsizetype> dropped = droppedBefore(m_snapshot, next);
    if (!dropped) {
        m_snapshot = std::move(next);
        applyFilter();
        return;
    }
    // The old entries are needed to count how many of the dropped ones had a row. The count is
    // right because every filter change rebuilds the rows, so the model still reflects the current
    // filter.
    const QList<LogEntry> before = std::exchange(m_snapshot, std::move(next));
    m_entries.removeFirst(int(rowsOf(before, 0, *dropped).size()));
    // With 4 old entries and 2 dropped, the first 2 of the new snapshot already have their rows,
    // so appending starts at index 2.
    m_entries.append(rowsOf(m_snapshot, before.size() - *dropped, m_snapshot.size()));
    emit entriesChanged();
}

void LogPageState::setLevelFilter(int filter)
{
    // Out-of-range values go to the nearest end: 7 becomes ErrorsOnly.
    const int next = std::clamp(filter, int(AllLevels), int(ErrorsOnly));
    if (next == m_levelFilter)
        return;
    m_levelFilter = next;
    emit filterChanged();
    applyFilter();
}

void LogPageState::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit filterChanged();
    applyFilter();
}

bool LogPageState::shown(const LogEntry &entry) const
{
    const LogLevel lowest = m_levelFilter == ErrorsOnly ? LogLevel::Error
        : m_levelFilter == WarningsAndUp                ? LogLevel::Warning
        : m_levelFilter == InfoAndUp                    ? LogLevel::Info
                                                        : LogLevel::Trace;
    if (int(entry.level) < int(lowest))
        return false;
    // Trimmed only for matching; m_search keeps the text as typed, and blanks alone match
    // everything.
    const QString needle = m_search.trimmed();
    return needle.isEmpty() || entry.message.contains(needle, Qt::CaseInsensitive);
}

QList<LogEntryModel::Row> LogPageState::rowsOf(const QList<LogEntry> &entries, qsizetype from, qsizetype to) const
{
    QList<LogEntryModel::Row> rows;
    for (qsizetype i = from; i < to; ++i) {
        const LogEntry &entry = entries.at(i);
        if (!shown(entry))
            continue;
        const LevelLook look = lookOf(entry.level);
        rows.append({entry.timeStr(), QString::fromLatin1(look.letter), int(look.tone), entry.message});
    }
    return rows;
}

void LogPageState::applyFilter()
{
    m_entries.reset(rowsOf(m_snapshot, 0, m_snapshot.size()));
    emit entriesChanged();
}

void LogPageState::clearAll()
{
    m_buffer.clear();
    refresh();
    emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("error_page.no_log"))));
}

void LogPageState::copyAll()
{
    const auto compressed = m_buffer.exportCompressed();
    if (!compressed) {
        emit showMessage(AppToast::Info, trKey(QStringLiteral(QT_TR_NOOP("error_page.no_log"))));
        return;
    }
    QGuiApplication::clipboard()->setText(*compressed);
    emit showMessage(AppToast::Success, trKey(QStringLiteral(QT_TR_NOOP("error_page.log_copied"))));
}

} // namespace corvana
