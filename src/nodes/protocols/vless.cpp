/*
 * Converts VLESS nodes between share links and panel data. Reading splits a link into its
 * authority and query and files the pieces as a node record with a nested raw config. The two
 * writers serve different panel layouts: each seeds a query with defaults, overwrites it from the
 * node's TLS and transport settings, and hands it to a shared link builder. That order matters,
 * since later steps replace what earlier ones put there.
 */
#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

namespace corvana::codecs {

using json = nlohmann::ordered_json;
namespace jr = ::corvana::json;

std::optional<NodeRecord> readVless(std::string_view link)
{
    auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    using F = ProtoUtils::RawField;
    NodeRecord record = ProtoUtils::recordHead("vless", *parsed);
    // userInfo is moved out of parsed here, so nothing below may count on it; readRawConfig still
    // needs the rest of parsed.
    ProtoUtils::put(record, node_key::kUuid, std::move(parsed->userInfo));
    ProtoUtils::put(record, node_key::kRawConfig,
        ProtoUtils::readRawConfig(*parsed,
            {{raw_key::kType, F::TextOr, nullptr, "tcp"}, {raw_key::kSecurity}, {raw_key::kSni}, {raw_key::kHost},
                {raw_key::kPath}, {raw_key::kFp}, {raw_key::kPbk}, {raw_key::kSid}, {raw_key::kFlow},
                {raw_key::kAlpn, F::List}, {raw_key::kServiceName}}));
    return record;
}

namespace {

// "encryption" of a post-quantum VLESS node: the scheme, its mode, round trips, optional
// client padding and the password, joined with ".".
std::optional<std::string> postQuantumEncryption(const PanelNode &node)
{
    const auto *settings = jr::member(node, "encryption_settings");
    if (jr::textOf(node, "encryption") != "mlkem768x25519plus" || !settings || !settings->is_object())
        return std::nullopt;
    // With no mode, rtt or padding and the password "k" this gives
    // "mlkem768x25519plus.native.1rtt.k"; a padding "p" makes it
    // "mlkem768x25519plus.native.1rtt.p.k".
    std::string text = "mlkem768x25519plus.";
    text += jr::textOf(*settings, "mode", "native");
    text += '.';
    text += jr::textOf(*settings, "rtt", "1rtt");
    if (const std::string padding = jr::textOf(*settings, "client_padding"); !padding.empty())
        text += '.' + padding;
    text += '.';
    text += jr::textOf(*settings, "password");
    return text;
}

} // namespace

QString writeVlessV2Board(const QString &uuid, const PanelNode &node)
{
    // tlsSettings is a reference, so the fallback object has to outlive the expression that picks
    // it.
    static const json empty = json::object();
    const auto *found = jr::objectMember(node, {"tls_settings", "tlsSettings"});
    const json &tlsSettings = found ? *found : empty;
    // A "tls" without an integer value counts as 0, which means no transport security below.
    const long long mode = jr::integerOf(jr::member(node, "tls")).value_or(0);

    json query = ProtoUtils::newQuery();
    query["type"] = jr::valueOr(node, {"network"}, "tcp");
    query["encryption"] = "none";
    query["host"] = "";
    query["path"] = "";
    query["headerType"] = "none";
    query["quicSecurity"] = "none";
    query["serviceName"] = "";
    // 0 gives "", 2 gives "reality", and any other number, such as 1 or 3, gives "tls".
    query["security"] = mode == 0 ? "" : mode == 2 ? "reality" : "tls";
    query["flow"] = jr::valueOr(node, {"flow"}, "");
    query["fp"] = jr::valueOr(tlsSettings, {"fingerprint"}, "chrome");
    query["insecure"] = jr::valueOr(tlsSettings, {"allow_insecure"}, 0);
    if (mode != 0) {
        query["sni"] = jr::valueOr(tlsSettings, {"server_name"}, "");
        if (mode == 2) {
            query["pbk"] = jr::valueOr(tlsSettings, {"public_key"}, "");
            query["sid"] = jr::valueOr(tlsSettings, {"short_id"}, "");
        }
    }
    ProtoUtils::addEchParameter(tlsSettings, query);
    // Replaces the "none" set above; assigning to an existing key keeps its place in the ordered
    // object, so the parameter order does not change.
    if (auto encryption = postQuantumEncryption(node))
        query["encryption"] = std::move(*encryption);
    ProtoUtils::configureNetworkSettings(node, query);
    return ProtoUtils::buildUriString(uuid, node, query);
}

QString writeVlessXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const std::string network = jr::textOf(settings, "network", "tcp");

    std::string encryption = "none";
    const auto *encryptionSettings = jr::member(settings, "encryption");
    // The settings hold an object named "encryption" with a text of the same name inside. Unless
    // that object is switched on, its text is ignored and "none" stays.
    if (encryptionSettings && encryptionSettings->is_object()
        && jr::isTrueOrOne(jr::member(*encryptionSettings, "enabled")))
        encryption = jr::textOf(*encryptionSettings, "encryption", "none");

    json query = ProtoUtils::newQuery();
    query["mode"] = "multi";
    query["security"] = "";
    query["encryption"] = encryption;
    query["type"] = network;
    query["flow"] = jr::valueOr(settings, {"flow"}, "");

    // Only 1 and 2 are handled; any other value leaves "security" empty and writes no TLS
    // parameters.
    const long long tls = jr::integerOf(jr::member(settings, "tls")).value_or(0);
    const auto fingerprint = XboardHelpers::fingerprintUtf8(jr::member(settings, "utls"));
    if (tls == 1) {
        const json &tlsSettings = jr::objectOrEmpty(settings, "tls_settings");
        query["security"] = "tls";
        if (fingerprint)
            query["fp"] = *fingerprint;
        // Without a server name the TLS form leaves "sni" out, while the REALITY form below writes
        // it empty.
        if (const auto *sni = jr::member(tlsSettings, "server_name"))
            query["sni"] = *sni;
        if (jr::isTrueOrOne(jr::member(tlsSettings, "allow_insecure")))
            query["allowInsecure"] = "1";
    } else if (tls == 2) {
        const json &reality = jr::objectOrEmpty(settings, "reality_settings");
        query["security"] = "reality";
        query["pbk"] = jr::valueOr(reality, {"public_key"}, "");
        query["sid"] = jr::valueOr(reality, {"short_id"}, "");
        // Held as a copy because the same value goes out under two keys, "sni" and "servername".
        const json serverName = jr::valueOr(reality, {"server_name"}, "");
        query["sni"] = serverName;
        query["servername"] = serverName;
        query["spx"] = "/";
        if (fingerprint)
            query["fp"] = *fingerprint;
    }

    // Runs after the defaults and the TLS part, so a key it sets wins over theirs.
    XboardHelpers::addTransport(node, network, query, XboardHelpers::Kcp::Add);
    return ProtoUtils::authorityLink("vless://", XboardHelpers::credential(node, uuid), node, "?", query);
}

} // namespace corvana::codecs
