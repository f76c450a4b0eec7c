#pragma once

#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <optional>

namespace corvana {

// VLESS: "vless://uuid@host:port?params#name".
class Vless
{
public:
    // ---- Reading -------------------------------------------------------------------------

    // No value for a link that cannot be read; never throws.
    static std::optional<NodeRecord> parseUri(const QString &link) noexcept;

    // ---- Writing from panel nodes --------------------------------------------------------
};

} // namespace corvana
