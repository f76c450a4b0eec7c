#pragma once

#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

#include <QString>

#include <optional>
#include <string_view>

namespace corvana {

// Hysteria2: "hysteria2://password@host:port/?params#name", also spelled "hy2://".
class Hysteria2
{
public:
    // ---- Reading -------------------------------------------------------------------------

    // No value for a link that cannot be read; never throws.
    static std::optional<NodeRecord> parseUri(const QString &link) noexcept;
    // The same on the UTF-8 of the link (valid UTF-8, as the subscription reader holds it).
    static std::optional<NodeRecord> parseUtf8(std::string_view link) noexcept;

    // ---- Writing from panel nodes --------------------------------------------------------

    // The panel node as a link, in the form of this build's panel (`backend_type`), of the
    // named backend type, or of a dialect. The uuid is the user's credential.
    static QString buildUri(const QString &uuid, const PanelNode &node);
    static QString buildUri(const QString &uuid, const PanelNode &node, const QString &backendType);
    static QString buildUri(const QString &uuid, const PanelNode &node, PanelDialect dialect);
    static QString buildUriV2Board(const QString &uuid, const PanelNode &node);
    // The node's own "password", when it has one, stands in for the uuid.
    static QString buildUriXboard(const QString &uuid, const PanelNode &node);
};

} // namespace corvana
