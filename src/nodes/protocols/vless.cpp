#include "nodes/protocols/vless.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readVless(std::string_view link)
{
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param = [&](std::string_view name) { return ProtoUtils::queryValue(parsed->query, name); };

    NodeRecord record = ProtoUtils::recordHead("vless", *parsed);
    ProtoUtils::put(record, "uuid", parsed->userInfo);

    json raw = ProtoUtils::objectWithRoom(11);
    const std::string *type = param("type");
    ProtoUtils::put(raw, "type", type ? *type : std::string("tcp"));
    for (const char *key : { "security", "sni", "host", "path", "fp", "pbk", "sid", "flow" })
        ProtoUtils::put(raw, key, ProtoUtils::stringOrNull(param(key)));
    json alpn = nullptr;
    if (const std::string *text = param("alpn")) {
        alpn = json::array();
        std::size_t start = 0;
        for (std::size_t comma; (comma = text->find(',', start)) != std::string::npos; start = comma + 1)
            alpn.push_back(text->substr(start, comma - start));
        alpn.push_back(text->substr(start));
    }
    ProtoUtils::put(raw, "alpn", std::move(alpn));
    ProtoUtils::put(raw, "serviceName", ProtoUtils::stringOrNull(param("serviceName")));
    ProtoUtils::put(record, "rawConfig", std::move(raw));
    return record;
}

} // namespace

std::optional<NodeRecord> Vless::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readVless(ProtoUtils::utf8(link)); });
}

std::optional<NodeRecord> Vless::parseUtf8(std::string_view link) noexcept
{
    return ProtoUtils::guarded([&] { return readVless(link); });
}

QString Vless::buildUri(const QString &uuid, const PanelNode &node)
{
    return buildUri(uuid, node, XboardHelpers::configuredDialect());
}

QString Vless::buildUri(const QString &uuid, const PanelNode &node, const QString &backendType)
{
    return buildUri(uuid, node, XboardHelpers::dialect(backendType));
}

QString Vless::buildUri(const QString &uuid, const PanelNode &node, PanelDialect dialect)
{
    return dialect == PanelDialect::Xboard ? buildUriXboard(uuid, node) : buildUriV2Board(uuid, node);
}

namespace {

// "encryption" of a post-quantum VLESS node: the scheme, its mode, round trips, optional
// client padding and the password, joined with ".".
std::optional<std::string> postQuantumEncryption(const PanelNode &node)
{
    const auto *settings = ProtoUtils::member(node, "encryption_settings");
    if (ProtoUtils::textOf(node, "encryption") != "mlkem768x25519plus" || !settings || !settings->is_object())
        return std::nullopt;
    std::string text = "mlkem768x25519plus.";
    text += ProtoUtils::textOf(*settings, "mode", "native");
    text += '.';
    text += ProtoUtils::textOf(*settings, "rtt", "1rtt");
    if (const std::string padding = ProtoUtils::textOf(*settings, "client_padding"); !padding.empty())
        text += '.' + padding;
    text += '.';
    text += ProtoUtils::textOf(*settings, "password");
    return text;
}

} // namespace

QString Vless::buildUriV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = ProtoUtils::nestedObject(node, { "tls_settings", "tlsSettings" });
    const json &tlsSettings = found ? *found : empty;
    const long long mode = ProtoUtils::integerOf(ProtoUtils::member(node, "tls")).value_or(0);

    json query = ProtoUtils::newQuery();
    query["type"] = ProtoUtils::valueOr(node, "network", "tcp");
    query["encryption"] = "none";
    query["host"] = "";
    query["path"] = "";
    query["headerType"] = "none";
    query["quicSecurity"] = "none";
    query["serviceName"] = "";
    query["security"] = mode == 0 ? "" : mode == 2 ? "reality" : "tls";
    query["flow"] = ProtoUtils::valueOr(node, "flow", "");
    query["fp"] = ProtoUtils::valueOr(tlsSettings, "fingerprint", "chrome");
    query["insecure"] = ProtoUtils::valueOr(tlsSettings, "allow_insecure", 0);
    if (mode != 0) {
        query["sni"] = ProtoUtils::valueOr(tlsSettings, "server_name", "");
        if (mode == 2) {
            query["pbk"] = ProtoUtils::valueOr(tlsSettings, "public_key", "");
            query["sid"] = ProtoUtils::valueOr(tlsSettings, "short_id", "");
        }
    }
    ProtoUtils::addEchParameter(tlsSettings, query);
    if (auto encryption = postQuantumEncryption(node))
        query["encryption"] = std::move(*encryption);
    ProtoUtils::configureNetworkSettings(node, query);
    return ProtoUtils::buildUriString(uuid, node, query);
}

QString Vless::buildUriXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const std::string network = ProtoUtils::textOf(settings, "network", "tcp");

    std::string encryption = "none";
    const auto *encryptionSettings = ProtoUtils::member(settings, "encryption");
    if (encryptionSettings && encryptionSettings->is_object()
        && ProtoUtils::isTrueOrOne(ProtoUtils::member(*encryptionSettings, "enabled")))
        encryption = ProtoUtils::textOf(*encryptionSettings, "encryption", "none");

    json query = ProtoUtils::newQuery();
    query["mode"] = "multi";
    query["security"] = "";
    query["encryption"] = encryption;
    query["type"] = network;
    query["flow"] = ProtoUtils::valueOr(settings, "flow", "");

    const long long tls = ProtoUtils::integerOf(ProtoUtils::member(settings, "tls")).value_or(0);
    const auto fingerprint = XboardHelpers::fingerprintUtf8(ProtoUtils::member(settings, "utls"));
    if (tls == 1) {
        const json &tlsSettings = ProtoUtils::objectOrEmpty(settings, "tls_settings");
        query["security"] = "tls";
        if (fingerprint)
            query["fp"] = *fingerprint;
        if (const auto *sni = ProtoUtils::member(tlsSettings, "server_name"))
            query["sni"] = *sni;
        if (ProtoUtils::isTrueOrOne(ProtoUtils::member(tlsSettings, "allow_insecure")))
            query["allowInsecure"] = "1";
    } else if (tls == 2) {
        const json &reality = ProtoUtils::objectOrEmpty(settings, "reality_settings");
        query["security"] = "reality";
        query["pbk"] = ProtoUtils::valueOr(reality, "public_key", "");
        query["sid"] = ProtoUtils::valueOr(reality, "short_id", "");
        const json serverName = ProtoUtils::valueOr(reality, "server_name", "");
        query["sni"] = serverName;
        query["servername"] = serverName;
        query["spx"] = "/";
        if (fingerprint)
            query["fp"] = *fingerprint;
    }

    XboardHelpers::addTransport(node, network, query, XboardHelpers::Kcp::Add);
    return ProtoUtils::authorityLink("vless://", XboardHelpers::credential(node, uuid), node, "?", query);
}

} // namespace corvana
