#pragma once

#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <optional>

namespace corvana {

// AnyTLS: "anytls://password@host:port/?params#name".
class AnyTls
{
public:
    // ---- Reading -------------------------------------------------------------------------

    // No value for a link that cannot be read; never throws.
    static std::optional<NodeRecord> parseUri(const QString &link) noexcept;

    // ---- Writing from panel nodes --------------------------------------------------------
};

} // namespace corvana
