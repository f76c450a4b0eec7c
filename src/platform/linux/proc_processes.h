#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// The image names of the processes under a proc file system (one per numeric folder, in
// folder order, repeats kept): the file name of the "exe" link where it can be read (the
// user's own processes), else the kernel's short "comm" name. Kernel threads, which have
// neither, are left out.
QStringList procProcessNames(const QString &procRoot = QStringLiteral("/proc"));

} // namespace corvana
