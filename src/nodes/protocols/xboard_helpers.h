#pragma once

#include "nodes/node_record.h"

#include <QString>

#include <optional>
#include <string>

namespace corvana {

// Reading the Xboard form of panel nodes, whose settings nest in "protocol_settings".
class XboardHelpers
{
public:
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
