#include "nodes/protocols/trojan.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readTrojan(std::string_view link)
{
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param = [&](std::string_view name) { return ProtoUtils::queryValue(parsed->query, name); };

    NodeRecord record = ProtoUtils::recordHead("trojan", *parsed);

    json raw = ProtoUtils::objectWithRoom(7);
    ProtoUtils::put(raw, "password", parsed->userInfo);
    ProtoUtils::put(raw, "sni", ProtoUtils::stringOrNull(param("sni")));
    const std::string *type = param("type");
    ProtoUtils::put(raw, "type", type ? *type : std::string("tcp"));
    for (const char *key : { "host", "path", "serviceName" })
        ProtoUtils::put(raw, key, ProtoUtils::stringOrNull(param(key)));
    const std::string *insecure = param("allowInsecure");
    ProtoUtils::put(raw, "allowInsecure", insecure && (*insecure == "1" || *insecure == "true"));
    ProtoUtils::put(record, "rawConfig", std::move(raw));
    return record;
}

} // namespace

std::optional<NodeRecord> Trojan::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readTrojan(ProtoUtils::utf8(link)); });
}

std::optional<NodeRecord> Trojan::parseUtf8(std::string_view link) noexcept
{
    return ProtoUtils::guarded([&] { return readTrojan(link); });
}

QString Trojan::buildUriV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = ProtoUtils::nestedObject(node, { "tls_settings", "tlsSettings" });
    const json &tlsSettings = found ? *found : empty;
    const auto *sni = ProtoUtils::member(node, "server_name");
    if (!sni)
        sni = ProtoUtils::member(tlsSettings, "server_name");
    const std::string network = ProtoUtils::textOf(node, "network", "tcp");

    json query = ProtoUtils::newQuery();
    const auto *insecure = ProtoUtils::member(node, "allow_insecure");
    if (!insecure)
        insecure = ProtoUtils::member(tlsSettings, "allow_insecure");
    query["allowInsecure"] = insecure ? *insecure : json(0);
    query["peer"] = sni ? *sni : json("");
    query["sni"] = sni ? *sni : json("");
    query["type"] = network;

    if (network == "grpc" || network == "ws") {
        if (const auto *ns = ProtoUtils::nestedObject(node, { "network_settings", "networkSettings" })) {
            if (network == "grpc") {
                if (const auto *serviceName = ProtoUtils::member(*ns, "serviceName"))
                    query["serviceName"] = *serviceName;
            } else {
                if (const auto *path = ProtoUtils::member(*ns, "path"))
                    query["path"] = *path;
                const auto *headers = ProtoUtils::member(*ns, "headers");
                if (const auto *host = headers ? ProtoUtils::member(*headers, "Host") : nullptr)
                    query["host"] = *host;
            }
        }
    }
    ProtoUtils::addEchParameter(tlsSettings, query);

    // This form always uses the account's uuid, even where the node names a password.
    return ProtoUtils::authorityLink("trojan://", ProtoUtils::utf8(uuid), node, "?", query);
}

QString Trojan::buildUriXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    // Trojan is TLS by nature: a node that does not say otherwise is a TLS node.
    const long long tls = ProtoUtils::integerOf(ProtoUtils::member(settings, "tls")).value_or(1);

    json query = ProtoUtils::newQuery();
    if (tls == 2) {
        const json &reality = ProtoUtils::objectOrEmpty(settings, "reality_settings");
        query["security"] = "reality";
        query["pbk"] = ProtoUtils::valueOr(reality, "public_key", "");
        query["sid"] = ProtoUtils::valueOr(reality, "short_id", "");
        query["sni"] = ProtoUtils::valueOr(reality, "server_name", "");
    } else {
        const json &tlsSettings = ProtoUtils::objectOrEmpty(settings, "tls_settings");
        query["allowInsecure"]
            = ProtoUtils::isTrueOrOne(ProtoUtils::member(tlsSettings, "allow_insecure")) ? "true" : "false";
        if (const std::string serverName = ProtoUtils::textOf(tlsSettings, "server_name"); !serverName.empty()) {
            query["peer"] = serverName;
            query["sni"] = serverName;
        }
    }
    if (auto fingerprint = XboardHelpers::fingerprintUtf8(ProtoUtils::member(settings, "utls")))
        query["fp"] = std::move(*fingerprint);

    // Plain tcp needs no parameter: readers default to it.
    XboardHelpers::addTransport(node, ProtoUtils::textOf(settings, "network", "tcp"), query, XboardHelpers::Kcp::Skip);
    return ProtoUtils::authorityLink("trojan://", XboardHelpers::credential(node, uuid), node, "?", query);
}

QString Trojan::buildUri(const QString &uuid, const PanelNode &node)
{
    return buildUri(uuid, node, XboardHelpers::configuredDialect());
}

QString Trojan::buildUri(const QString &uuid, const PanelNode &node, const QString &backendType)
{
    return buildUri(uuid, node, XboardHelpers::dialect(backendType));
}

QString Trojan::buildUri(const QString &uuid, const PanelNode &node, PanelDialect dialect)
{
    return dialect == PanelDialect::Xboard ? buildUriXboard(uuid, node) : buildUriV2Board(uuid, node);
}

} // namespace corvana
