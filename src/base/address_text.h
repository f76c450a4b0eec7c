#pragma once

#include <QString>
#include <QUrl>

namespace corvana {

// An address as logs and failure texts may show it when its path or query can carry a
// credential (subscription links: "/s/TOKEN", "?token="): scheme, host and port only,
// "https://sub.example.com" or "http://127.0.0.1:8080". Text that is no address with a host
// becomes "<address>".
QString schemeAndHost(const QUrl &url);

} // namespace corvana
