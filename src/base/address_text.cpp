/*
 * Copies the permitted parts into an empty QUrl, so user info, path, query and fragment cannot
 * carry over.
 */
#include "base/address_text.h"

namespace corvana {

QString schemeAndHost(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("<address>");
    QUrl shown;
    shown.setScheme(url.scheme());
    shown.setHost(url.host());
    shown.setPort(url.port());
    return shown.toString(QUrl::FullyEncoded);
}

} // namespace corvana
