#pragma once

#include "nodes/protocols/proto_utils.h"

#include <QString>

#include <optional>
#include <string>

namespace corvana {

class BuildConfig;

// The two shapes of a panel node: V2Board keeps settings as flat fields of the node, Xboard
// nests them in "protocol_settings".
enum class PanelDialect { V2Board, Xboard };

// Reading the Xboard form of panel nodes, and choosing between the two forms.
class XboardHelpers
{
public:
    // Exactly "XBoard" selects the Xboard form; every other value (other spellings, "V2Board",
    // "XiaoV2Board", nothing) selects the V2Board form.
    static PanelDialect dialect(const QString &backendType);
    // The form named by this build's `backend_type`.
    static PanelDialect configuredDialect();
    static PanelDialect configuredDialect(const BuildConfig &cfg);

    // The node's own "password" (its text) when it has one, else the user's uuid.
    static std::string credential(const PanelNode &node, const QString &uuid);

    // "protocol_settings" copied when it is an object, else an empty object.
    static nlohmann::ordered_json settings(const PanelNode &node);
    // The same without the copy.
    static const nlohmann::ordered_json &settingsRef(const PanelNode &node);

    // The uTLS fingerprint of a node: a non-blank text (trimmed) or an object's non-empty
    // "fingerprint"; no value otherwise.
    static std::optional<QString> fingerprint(const nlohmann::ordered_json &value);
    static std::optional<std::string> fingerprintUtf8(const nlohmann::ordered_json *value);

    // The link parameters of an Xboard transport (VLESS and Trojan): "type" and the settings
    // of "network_settings" for ws, grpc, h2 (written as "http"), httpupgrade and xhttp; kcp
    // only where the protocol has it. Other networks add nothing.
    enum class Kcp { Skip, Add };
    static void addTransport(const PanelNode &node, const std::string &network, QueryMap &query, Kcp kcp);
    // The host of an httpupgrade or xhttp transport: the transport's own, else the server's.
    static nlohmann::ordered_json upgradeHost(const nlohmann::ordered_json &networkSettings, const PanelNode &node);
    // The JSON text of an xhttp "extra" that is a non-empty object.
    static std::optional<std::string> extraText(const nlohmann::ordered_json &networkSettings);
};

} // namespace corvana
