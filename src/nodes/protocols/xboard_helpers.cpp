/*
 * Reads the Xboard form of a panel node for the link writers. Access to the nested settings goes
 * through settingsRef, which yields an object even when the node has none, so callers can look up
 * members without checking first. addTransport builds on that and on the host and "extra" helpers
 * to fill a link's query, while the VMess writer calls those helpers directly because its link is
 * a JSON object.
 */
#include "nodes/protocols/xboard_helpers.h"

#include "base/json_read.h"
#include "nodes/protocols/proto_utils.h"

namespace corvana {

namespace jr = ::corvana::json;

std::string XboardHelpers::credential(const PanelNode &node, const QString &uuid)
{
    // Presence alone decides: a password that is there is used even if its text is empty.
    if (const auto *password = jr::member(node, "password"))
        return jr::textOf(password);
    return ProtoUtils::utf8(uuid);
}

nlohmann::ordered_json XboardHelpers::settings(const PanelNode &node)
{
    return settingsRef(node);
}

const nlohmann::ordered_json &XboardHelpers::settingsRef(const PanelNode &node)
{
    // The result may refer to data inside the node, so it must not be kept longer than the node
    // lives.
    return jr::objectOrEmpty(node, "protocol_settings");
}

std::optional<QString> XboardHelpers::fingerprint(const nlohmann::ordered_json &value)
{
    const auto text = fingerprintUtf8(&value);
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

std::optional<std::string> XboardHelpers::fingerprintUtf8(const nlohmann::ordered_json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        // " chrome " gives "chrome", and a text of blanks gives no value, so no empty fingerprint
        // reaches a link.
        const QString trimmed = QString::fromStdString(value->get_ref<const std::string &>()).trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed.toStdString();
    }
    if (value->is_object()) {
        const auto *inner = jr::member(*value, "fingerprint");
        // Inside an object the text is returned as it stands, without trimming; only an empty one
        // is refused.
        if (inner && inner->is_string() && !inner->get_ref<const std::string &>().empty())
            return inner->get<std::string>();
    }
    return std::nullopt;
}

void XboardHelpers::addTransport(const PanelNode &node, const std::string &network, QueryMap &query, Kcp kcp)
{
    using json = nlohmann::ordered_json;
    // The settings are read from the node again, so the network passed in must be the one named by
    // the same node.
    const json &ns = jr::objectOrEmpty(settingsRef(node), "network_settings");
    // Missing settings add no parameter and leave alone what the caller has already put in the
    // query.
    const auto copyIfPresent = [&](const char *from, const char *to) {
        if (const auto *value = jr::member(ns, from))
            query[to] = *value;
    };

    if (network == "ws") {
        query["type"] = "ws";
        copyIfPresent("path", "path");
        const auto *headers = jr::member(ns, "headers");
        if (const auto *host = headers ? jr::member(*headers, "Host") : nullptr)
            query["host"] = *host;
    } else if (network == "grpc") {
        query["type"] = "grpc";
        copyIfPresent("serviceName", "serviceName");
    } else if (network == "h2") {
        // The link name of h2 is "http"; this replaces the "h2" a caller may have set before.
        query["type"] = "http";
        copyIfPresent("path", "path");
        if (const auto *host = jr::member(ns, "host"))
            query["host"] = ProtoUtils::joinedList(*host);
    } else if (network == "httpupgrade" || network == "xhttp") {
        query["type"] = network;
        copyIfPresent("path", "path");
        // Written even when the transport names no host, since upgradeHost then falls back to the
        // server's.
        query["host"] = upgradeHost(ns, node);
        if (network == "xhttp") {
            // Overwrites a mode set earlier, such as the "multi" of the VLESS writer.
            query["mode"] = jr::valueOr(ns, {"mode"}, "auto");
            if (auto extra = extraText(ns))
                query["extra"] = std::move(*extra);
        }
    } else if (network == "kcp" && kcp == Kcp::Add) {
        const auto *header = jr::member(ns, "header");
        // "type" is not set in this branch, so the caller must have done it. Both arms are JSON
        // because the conditional needs one common type.
        query["headerType"] = header && header->is_object() ? jr::valueOr(*header, {"type"}, "none") : json("none");
        copyIfPresent("seed", "seed");
    }
}

nlohmann::ordered_json XboardHelpers::upgradeHost(const nlohmann::ordered_json &networkSettings, const PanelNode &node)
{
    if (const auto *host = jr::member(networkSettings, "host"))
        return *host;
    return jr::valueOr(node, {"host"}, "");
}

std::optional<std::string> XboardHelpers::extraText(const nlohmann::ordered_json &networkSettings)
{
    const auto *extra = jr::member(networkSettings, "extra");
    // An empty object counts as no "extra", which keeps a bare "{}" out of the link.
    if (!extra || !extra->is_object() || extra->empty())
        return std::nullopt;
    return extra->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace corvana
