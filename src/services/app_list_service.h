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
    // Which part of the list it belongs to.
    enum Section { Installed = 0, Running = 1, Chosen = 2 };
    int section = Installed;

    bool operator==(const PickableEntry &) const = default;
};

// The running processes and the installed applications, for routing rules that match
// programs.
class AppListService
{
public:
    // Where running process names come from; the platform's own source by default.
    using ProcessSource = std::function<QCoro::Task<QStringList>()>;

    // `ownNames`: image names of this client's own processes, which are never offered; empty
    // takes ownProcessNames().
    explicit AppListService(CoreChannel &channel, ProcessSource processes = {}, QStringList ownNames = {});

    // One entry per distinct image name, sorted without regard to case. Never raises: a
    // failing source gives what it gathered, usually nothing.
    QCoro::Task<QList<PickableEntry>> fetchRunningProcesses();
    // The installed applications in the platform's order; raises when the platform fails.
    QCoro::Task<QList<PickableEntry>> fetchInstalledApps();
    // What a rule on program names can pick: first the installed applications that name their
    // program (label: the application's name, name: its program file), then the running
    // processes that are none of them; this client's own processes in neither. Never raises:
    // a failing source leaves its part empty.
    QCoro::Task<QList<PickableEntry>> fetchProgramChoices();
    // This client, its proxy core and its elevated helper, as a process list names them.
    static QStringList ownProcessNames();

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
    QStringList m_ownNames;
};

} // namespace corvana
