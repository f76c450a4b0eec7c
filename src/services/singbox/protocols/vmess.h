#pragma once

#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <optional>

namespace corvana {

// "vmess://" + Base64 of a JSON object (the v2rayN form).
class Vmess
{
public:
    // ---- Reading -------------------------------------------------------------------------

    // No value for anything that is not Base64 of a JSON object; never throws.
    static std::optional<NodeRecord> parseUri(const QString &link) noexcept;

    // ---- Writing from panel nodes --------------------------------------------------------
};

} // namespace corvana
