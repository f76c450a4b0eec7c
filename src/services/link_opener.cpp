#include "services/link_opener.h"

#include "base/log_tags.h"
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
    return openWebAddress(address, log_tag::kLinks);
}

} // namespace corvana
