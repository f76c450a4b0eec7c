#pragma once

#include "base/app_logger.h"
#include "screens/dash/support/log_entry_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// The log viewer: a snapshot of the in-memory application log, taken on refresh (the page
// does not follow the log by itself), narrowed by a lowest level and a search text, and the
// copy and clear actions (which always take the whole log).
class LogPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The shown entries in buffer order (roles time, letter, tone, message).
    Q_PROPERTY(corvana::LogEntryModel *entries READ entries CONSTANT)
    // Nothing in the snapshot at all.
    Q_PROPERTY(bool empty READ empty NOTIFY entriesChanged)
    // Entries exist, but none passes the filter.
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY entriesChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY entriesChanged)
    // The lowest level shown (a LevelFilter).
    Q_PROPERTY(int levelFilter READ levelFilter WRITE setLevelFilter NOTIFY filterChanged)
    // Shown entries contain this text, without regard to case; empty: all.
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
public:
    enum Tone { Muted, Primary, Warning, Danger };
    Q_ENUM(Tone)
    enum LevelFilter { AllLevels = 0, InfoAndUp = 1, WarningsAndUp = 2, ErrorsOnly = 3 };
    Q_ENUM(LevelFilter)

    explicit LogPageState(QObject *parent = nullptr);
    // Tests read a buffer of their own.
    explicit LogPageState(LogBuffer &buffer, QObject *parent = nullptr);

    [[nodiscard]] LogEntryModel *entries() { return &m_entries; }
    [[nodiscard]] const LogEntryModel &entries() const { return m_entries; }
    [[nodiscard]] bool empty() const { return m_snapshot.isEmpty(); }
    [[nodiscard]] bool noMatch() const { return !m_snapshot.isEmpty() && m_entries.count() == 0; }
    [[nodiscard]] int totalCount() const { return int(m_snapshot.size()); }
    [[nodiscard]] int levelFilter() const { return m_levelFilter; }
    void setLevelFilter(int filter);
    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString &text);

    // A new snapshot; entriesChanged tells the page to jump to the newest entry. Lines the
    // last snapshot showed stay as they are.
    Q_INVOKABLE void refresh();
    // Empties the log and the page.
    Q_INVOKABLE void clearAll();
    // Puts the compressed log on the clipboard.
    Q_INVOKABLE void copyAll();

signals:
    void entriesChanged();
    void filterChanged();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);

private:
    [[nodiscard]] bool shown(const LogEntry &entry) const;
    [[nodiscard]] QList<LogEntryModel::Row> rowsOf(const QList<LogEntry> &entries, qsizetype from, qsizetype to) const;
    void applyFilter();

    LogBuffer &m_buffer;
    QList<LogEntry> m_snapshot;
    LogEntryModel m_entries;
    int m_levelFilter = AllLevels;
    QString m_search;
};

} // namespace corvana
