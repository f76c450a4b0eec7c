#include "base/checked_write.h"

#include <QSaveFile>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace corvana {

bool writeFileChecked(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const auto fail = [&](const QString &reason) {
        file.cancelWriting();
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("write failed") : reason;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return fail(file.errorString());
        done += written;
    }
    if (!file.flush())
        return fail(file.errorString());
        // On disk before the rename makes it the file: a crash then leaves the old copy or the new.
        // (commit() syncs too but ignores a failure; on Windows it is all there is, the native
        // handle having no C descriptor.)
#ifndef Q_OS_WIN
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0)
        return fail(QStringLiteral("cannot flush the file to disk"));
#endif
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace corvana
