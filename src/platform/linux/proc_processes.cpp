/*
 * Lists process names by walking the numeric folders of a proc tree and resolving a name for each.
 * A process may exit during the walk; its reads then fail, the name stays empty and it is skipped.
 */
#include "platform/linux/proc_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvana {

QStringList procProcessNames(const QString &procRoot)
{
    QStringList names;
    const QDir root(procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = root.filePath(entry);
        QString target = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
        // The kernel appends this 10-character suffix to the link target once the executable has
        // been removed or replaced, so "/usr/bin/foo (deleted)" still yields "foo".
        if (target.endsWith(QLatin1String(" (deleted)")))
            target.chop(10);
        QString name = target.isEmpty() ? QString() : QFileInfo(target).fileName();
        if (name.isEmpty()) {
            QFile comm(dir + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromUtf8(comm.read(256)).trimmed();
            // Kernel threads have a comm but no executable; a picker has no use for them.
            QFile cmdline(dir + QStringLiteral("/cmdline"));
            // Only a cmdline that opens and is empty discards the name; one that cannot be opened
            // leaves the comm name in place.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.read(1).isEmpty())
                name.clear();
        }
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace corvana
