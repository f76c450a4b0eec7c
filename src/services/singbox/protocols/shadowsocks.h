#pragma once

#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <optional>

namespace corvana {

// Shadowsocks: the SIP002 form "ss://base64(method:password)@host:port/?plugin=…#name"
// and the legacy form "ss://base64(method:password@host:port)#name".
class Shadowsocks
{
public:
    // ---- Reading -------------------------------------------------------------------------

    // No value for a link that cannot be read; never throws.
    static std::optional<NodeRecord> parseUri(const QString &link) noexcept;

    // ---- Writing from panel nodes --------------------------------------------------------
};

} // namespace corvana
