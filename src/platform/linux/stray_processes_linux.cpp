/*
 * Walks the numeric folders of /proc, compares each process's executable link with the canonical
 * path of the given file and sends SIGKILL to those that match.
 */
#include "platform/stray_processes.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace corvana {

void killStrayCoreProcesses(const QString &executablePath)
{
    // Resolves links, since the kernel's exe link names the real file. The result is empty when
    // the file does not exist, and then nothing is killed.
    const QString target = QFileInfo(executablePath).canonicalFilePath();
    if (target.isEmpty())
        return;
    const QString deletedSuffix = QStringLiteral(" (deleted)");
    const qint64 self = qint64(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == self)
            continue;
        // A process of another user cannot be read; it cannot be ours either.
        QString exe = QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        // The kernel adds this suffix once the running file was removed or replaced, so a process
        // started from an earlier copy at the same path still matches.
        if (exe.endsWith(deletedSuffix))
            exe.chop(deletedSuffix.size());
        if (exe != target)
            continue;
        if (::kill(pid_t(pid), SIGKILL) == 0)
            appLogger().d(log_tag::kSingboxService + QStringLiteral("killed orphaned PID %1").arg(pid));
        else
            appLogger().d(
                log_tag::kSingboxService + QStringLiteral("kill PID %1 failed (may need elevation)").arg(pid));
    }
}

} // namespace corvana
