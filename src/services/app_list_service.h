#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvana {

class CoreChannel;

// One row of the application picker.
struct PickableEntry
{
    // The main line.
    QString label;
    // What a rule matches and the picker returns: an image name ("chrome.exe") or an
    // application's package identifier.
    QString packageName;
    // An encoded image; empty for processes.
    QByteArray icon;

    bool operator==(const PickableEntry &) const = default;
};

// The running processes and the installed applications, for routing rules that match
// programs.
class AppListService
{
public:
    // Where running process names come from; the platform's own source by default.
    using ProcessSource = std::function<QCoro::Task<QStringList>()>;

    explicit AppListService(CoreChannel &channel, ProcessSource processes = {});

    // One entry per distinct image name, sorted without regard to case. Never raises: a
    // failing source gives what it gathered, usually nothing.
    QCoro::Task<QList<PickableEntry>> fetchRunningProcesses();
    // The installed applications in the platform's order; raises when the platform fails.
    QCoro::Task<QList<PickableEntry>> fetchInstalledApps();

    // The image names in "tasklist /fo csv /nh" output: the first quoted field of each line.
    static QStringList parseTasklistCsv(const QString &output);
    // Exact duplicates removed, then sorted by the lower-cased names.
    static QStringList uniqueSorted(QStringList names);
    // Runs a tasklist program with "/fo csv /nh" and reads its names; nothing on failure.
    static QCoro::Task<QStringList> tasklistNames(QString program);
    // The platform's source: tasklist on Windows, the proc file system elsewhere.
    static QCoro::Task<QStringList> systemProcessNames();

private:
    CoreChannel &m_channel;
    ProcessSource m_processes;
};

} // namespace corvana
