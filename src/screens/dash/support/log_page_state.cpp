#include "screens/dash/support/log_page_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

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
    default:
        return {"?", LogPageState::Muted};
    }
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
    m_snapshot = m_buffer.entries();
    applyFilter();
}

void LogPageState::setLevelFilter(int filter)
{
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

void LogPageState::applyFilter()
{
    const LogLevel lowest = m_levelFilter == ErrorsOnly ? LogLevel::Error
        : m_levelFilter == WarningsAndUp                ? LogLevel::Warning
        : m_levelFilter == InfoAndUp                    ? LogLevel::Info
                                                        : LogLevel::Trace;
    const QString needle = m_search.trimmed();
    QVariantList rows;
    rows.reserve(m_snapshot.size());
    for (const LogEntry &entry : std::as_const(m_snapshot)) {
        if (int(entry.level) < int(lowest))
            continue;
        if (!needle.isEmpty() && !entry.message.contains(needle, Qt::CaseInsensitive))
            continue;
        const LevelLook look = lookOf(entry.level);
        rows.append(QVariantMap{{QStringLiteral("time"), entry.timeStr()},
            {QStringLiteral("letter"), QString::fromLatin1(look.letter)}, {QStringLiteral("tone"), int(look.tone)},
            {QStringLiteral("message"), entry.message}});
    }
    m_entries = std::move(rows);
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
