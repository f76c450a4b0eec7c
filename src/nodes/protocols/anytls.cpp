#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

namespace corvana::codecs {

using json = nlohmann::ordered_json;
namespace jr = ::corvana::json;

std::optional<NodeRecord> readAnyTls(std::string_view link)
{
    auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    using F = ProtoUtils::RawField;
    NodeRecord record = ProtoUtils::recordHead("anytls", *parsed);
    ProtoUtils::put(record, node_key::kRawConfig,
        ProtoUtils::readRawConfig(*parsed,
            {{raw_key::kPassword, F::UserInfo}, {raw_key::kSni}, {raw_key::kFp}, {raw_key::kSecurity}, {raw_key::kPbk},
                {raw_key::kSid}, {raw_key::kType, F::TextOr, nullptr, "tcp"}, {raw_key::kHost}, {raw_key::kPath},
                {raw_key::kServiceName}, {raw_key::kInsecure, F::Flag}}));
    return record;
}

QString writeAnyTlsV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = jr::objectMember(node, {"tls_settings", "tlsSettings"});
    const json &tlsSettings = found ? *found : empty;

    json query = ProtoUtils::newQuery();
    query["type"] = jr::valueOr(node, {"network"}, "tcp");
    // The node's own value wins over its TLS settings, for the server name below too. The
    // Hysteria2 writer ranks them the other way round.
    const auto *insecure = jr::member(node, "insecure");
    if (!insecure)
        insecure = jr::member(tlsSettings, "allow_insecure");
    query["insecure"] = insecure ? *insecure : json(0);
    query["fp"] = jr::valueOr(tlsSettings, {"fingerprint"}, "chrome");
    const auto *sni = jr::member(node, "server_name");
    if (!sni)
        sni = jr::member(tlsSettings, "server_name");
    if (sni)
        query["sni"] = *sni;
    // Only the number 2 selects Reality, which adds its public key and short id; the text "2" does
    // not count.
    if (const auto *tls = jr::member(node, "tls"); tls && tls->is_number() && *tls == 2) {
        query["security"] = "reality";
        query["pbk"] = jr::valueOr(tlsSettings, {"public_key"}, "");
        query["sid"] = jr::valueOr(tlsSettings, {"short_id"}, "");
    }
    if (jr::member(node, "network") && jr::member(node, "network_settings"))
        ProtoUtils::configureNetworkSettings(node, query);
    return ProtoUtils::authorityLink("anytls://", ProtoUtils::utf8(uuid), node, "/?", query);
}

QString writeAnyTlsXboard(const QString &uuid, const PanelNode &node)
{
    const json &tls = jr::objectOrEmpty(XboardHelpers::settingsRef(node), "tls");
    json query = ProtoUtils::newQuery();
    query["sni"] = jr::valueOr(tls, {"server_name"}, nullptr);
    // The reader's flag takes "true" or "1" as on and any other text as off, so both words read
    // back correctly.
    query["insecure"] = jr::isTrueOrOne(jr::member(tls, "allow_insecure")) ? "true" : "false";
    return ProtoUtils::authorityLink("anytls://", XboardHelpers::credential(node, uuid), node, "?", query);
}

} // namespace corvana::codecs
