#pragma once

#include <QString>

namespace corvana {

// The proxy core this build ships, as the build recorded it. Only a core with this digest is
// ever imported from outside the client or run with administrator rights.

// Lower-case hexadecimal SHA-256 of the shipped core; empty when the build ships none.
QString shippedCoreSha256();
// Lower-case hexadecimal SHA-256 of a file's bytes; empty when it cannot be read.
QString fileSha256(const QString &path);

// Linux: the root-owned helper that runs the core for TUN mode, and the root-only directory
// the elevated core works in.
QString defaultCoreHelperPath();
QString defaultCoreRuntimeDir();

} // namespace corvana
