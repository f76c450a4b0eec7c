#include "services/link_opener.h"

#include "services/external_address.h"

namespace corvana {

LinkOpener::LinkOpener(QObject *parent)
    : QObject(parent)
{ }

LinkOpener *LinkOpener::create(QQmlEngine *, QJSEngine *)
{
    return new LinkOpener(nullptr);
}

bool LinkOpener::open(const QString &address)
{
    return openWebAddress(address, QStringLiteral("[Links]"));
}

} // namespace corvana
