#pragma once

#include <QByteArray>
#include <QString>

namespace corvana {

// Replaces path with bytes in one step, through a temporary file beside it: written unbuffered
// so that every failing write (a full disk, a file-size limit) is seen where it happens, flushed
// and synced before it takes the old file's place. A buffered QSaveFile can report success
// on a write that failed in its last flush and leave an empty file behind. False, with the
// reason in *error, when anything failed; path is then as it was.
bool writeFileChecked(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace corvana
