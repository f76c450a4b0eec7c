#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

namespace corvana::codecs {

using json = nlohmann::ordered_json;
namespace jr = ::corvana::json;

std::optional<NodeRecord> readTrojan(std::string_view link)
{
    auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    using F = ProtoUtils::RawField;
    NodeRecord record = ProtoUtils::recordHead("trojan", *parsed);
    ProtoUtils::put(record, node_key::kRawConfig,
        ProtoUtils::readRawConfig(*parsed,
            {{raw_key::kPassword, F::UserInfo}, {raw_key::kSni}, {raw_key::kType, F::TextOr, nullptr, "tcp"},
                {raw_key::kHost}, {raw_key::kPath}, {raw_key::kServiceName}, {raw_key::kAllowInsecure, F::Flag}}));
    return record;
}

QString writeTrojanV2Board(const QString &uuid, const PanelNode &node)
{
    // The empty object is static so that the reference below always has something living to bind
    // to; lookups in it find nothing and the defaults apply.
    static const json empty = json::object();
    const auto *found = jr::objectMember(node, {"tls_settings", "tlsSettings"});
    const json &tlsSettings = found ? *found : empty;
    const auto *sni = jr::member(node, "server_name");
    // A "server_name" on the node itself wins over the one in the TLS settings; "allow_insecure"
    // below follows the same order.
    if (!sni)
        sni = jr::member(tlsSettings, "server_name");
    const std::string network = jr::textOf(node, "network", "tcp");

    json query = ProtoUtils::newQuery();
    const auto *insecure = jr::member(node, "allow_insecure");
    if (!insecure)
        insecure = jr::member(tlsSettings, "allow_insecure");
    query["allowInsecure"] = insecure ? *insecure : json(0);
    // Both parameters carry the same name, and both are written even when it is empty.
    query["peer"] = sni ? *sni : json("");
    query["sni"] = sni ? *sni : json("");
    query["type"] = network;

    // Other networks send only their "type"; their settings do not reach the link.
    if (network == "grpc" || network == "ws") {
        if (const auto *ns = jr::objectMember(node, {"network_settings", "networkSettings"})) {
            if (network == "grpc") {
                if (const auto *serviceName = jr::member(*ns, "serviceName"))
                    query["serviceName"] = *serviceName;
            } else {
                if (const auto *path = jr::member(*ns, "path"))
                    query["path"] = *path;
                const auto *headers = jr::member(*ns, "headers");
                if (const auto *host = headers ? jr::member(*headers, "Host") : nullptr)
                    query["host"] = *host;
            }
        }
    }
    ProtoUtils::addEchParameter(tlsSettings, query);

    // This form always uses the account's uuid, even where the node names a password.
    return ProtoUtils::authorityLink("trojan://", ProtoUtils::utf8(uuid), node, "?", query);
}

QString writeTrojanXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    // Trojan is TLS by nature: a node that does not say otherwise is a TLS node.
    const long long tls = jr::integerOf(jr::member(settings, "tls")).value_or(1);

    json query = ProtoUtils::newQuery();
    if (tls == 2) {
        const json &reality = jr::objectOrEmpty(settings, "reality_settings");
        query["security"] = "reality";
        query["pbk"] = jr::valueOr(reality, {"public_key"}, "");
        query["sid"] = jr::valueOr(reality, {"short_id"}, "");
        query["sni"] = jr::valueOr(reality, {"server_name"}, "");
    } else {
        const json &tlsSettings = jr::objectOrEmpty(settings, "tls_settings");
        // Written in this branch even when off, as the word "true" or "false" and not as a number.
        query["allowInsecure"] = jr::isTrueOrOne(jr::member(tlsSettings, "allow_insecure")) ? "true" : "false";
        if (const std::string serverName = jr::textOf(tlsSettings, "server_name"); !serverName.empty()) {
            query["peer"] = serverName;
            query["sni"] = serverName;
        }
    }
    // Applies to both branches, so it stands after them.
    if (auto fingerprint = XboardHelpers::fingerprintUtf8(jr::member(settings, "utls")))
        query["fp"] = std::move(*fingerprint);

    // Plain tcp needs no parameter: readers default to it.
    XboardHelpers::addTransport(node, jr::textOf(settings, "network", "tcp"), query, XboardHelpers::Kcp::Skip);
    // Unlike the V2Board form, a password on the node takes precedence over the uuid.
    return ProtoUtils::authorityLink("trojan://", XboardHelpers::credential(node, uuid), node, "?", query);
}

} // namespace corvana::codecs
