/*
 * Hands out the digest and paths fixed at compile time, and hashes files for comparison with that
 * digest.
 */
#include "platform/shipped_core.h"

#include "shipped_core_digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace corvana {

QString shippedCoreSha256()
{
    return QStringLiteral(CORVANA_SHIPPED_CORE_SHA256);
}

// An unreadable file gives an empty string, as does shippedCoreSha256() when no core ships, so
// rule out empty before comparing.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString defaultCoreHelperPath()
{
    return QStringLiteral(CORVANA_CORE_HELPER_PATH);
}

QString defaultCoreRuntimeDir()
{
    return QStringLiteral(CORVANA_CORE_RUNTIME_DIR);
}

} // namespace corvana
