#pragma once

#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <optional>

namespace corvana {

// Hysteria2: "hysteria2://password@host:port/?params#name", also spelled "hy2://".
class Hysteria2
{
public:
    // ---- Reading -------------------------------------------------------------------------

    // No value for a link that cannot be read; never throws.
    static std::optional<NodeRecord> parseUri(const QString &link) noexcept;

    // ---- Writing from panel nodes --------------------------------------------------------
};

} // namespace corvana
