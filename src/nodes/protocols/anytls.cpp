#include "nodes/protocols/anytls.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readAnyTls(std::string_view link)
{
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param = [&](std::string_view name) { return ProtoUtils::queryValue(parsed->query, name); };

    NodeRecord record = ProtoUtils::recordHead("anytls", *parsed);

    json raw = ProtoUtils::objectWithRoom(11);
    ProtoUtils::put(raw, "password", parsed->userInfo);
    for (const char *key : { "sni", "fp", "security", "pbk", "sid" })
        ProtoUtils::put(raw, key, ProtoUtils::stringOrNull(param(key)));
    const std::string *type = param("type");
    ProtoUtils::put(raw, "type", type ? *type : std::string("tcp"));
    for (const char *key : { "host", "path", "serviceName" })
        ProtoUtils::put(raw, key, ProtoUtils::stringOrNull(param(key)));
    const std::string *insecure = param("insecure");
    ProtoUtils::put(raw, "insecure", insecure && (*insecure == "1" || *insecure == "true"));
    ProtoUtils::put(record, "rawConfig", std::move(raw));
    return record;
}

} // namespace

std::optional<NodeRecord> AnyTls::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readAnyTls(ProtoUtils::utf8(link)); });
}

std::optional<NodeRecord> AnyTls::parseUtf8(std::string_view link) noexcept
{
    return ProtoUtils::guarded([&] { return readAnyTls(link); });
}

QString AnyTls::buildUriV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = ProtoUtils::nestedObject(node, { "tls_settings", "tlsSettings" });
    const json &tlsSettings = found ? *found : empty;

    json query = ProtoUtils::newQuery();
    query["type"] = ProtoUtils::valueOr(node, "network", "tcp");
    const auto *insecure = ProtoUtils::member(node, "insecure");
    if (!insecure)
        insecure = ProtoUtils::member(tlsSettings, "allow_insecure");
    query["insecure"] = insecure ? *insecure : json(0);
    query["fp"] = ProtoUtils::valueOr(tlsSettings, "fingerprint", "chrome");
    const auto *sni = ProtoUtils::member(node, "server_name");
    if (!sni)
        sni = ProtoUtils::member(tlsSettings, "server_name");
    if (sni)
        query["sni"] = *sni;
    if (const auto *tls = ProtoUtils::member(node, "tls"); tls && tls->is_number() && *tls == 2) {
        query["security"] = "reality";
        query["pbk"] = ProtoUtils::valueOr(tlsSettings, "public_key", "");
        query["sid"] = ProtoUtils::valueOr(tlsSettings, "short_id", "");
    }
    if (ProtoUtils::member(node, "network") && ProtoUtils::member(node, "network_settings"))
        ProtoUtils::configureNetworkSettings(node, query);
    return ProtoUtils::authorityLink("anytls://", ProtoUtils::utf8(uuid), node, "/?", query);
}

QString AnyTls::buildUriXboard(const QString &uuid, const PanelNode &node)
{
    const json &tls = ProtoUtils::objectOrEmpty(XboardHelpers::settingsRef(node), "tls");
    json query = ProtoUtils::newQuery();
    query["sni"] = ProtoUtils::valueOr(tls, "server_name", nullptr);
    query["insecure"] = ProtoUtils::isTrueOrOne(ProtoUtils::member(tls, "allow_insecure")) ? "true" : "false";
    return ProtoUtils::authorityLink("anytls://", XboardHelpers::credential(node, uuid), node, "?", query);
}

QString AnyTls::buildUri(const QString &uuid, const PanelNode &node)
{
    return buildUri(uuid, node, XboardHelpers::configuredDialect());
}

QString AnyTls::buildUri(const QString &uuid, const PanelNode &node, const QString &backendType)
{
    return buildUri(uuid, node, XboardHelpers::dialect(backendType));
}

QString AnyTls::buildUri(const QString &uuid, const PanelNode &node, PanelDialect dialect)
{
    return dialect == PanelDialect::Xboard ? buildUriXboard(uuid, node) : buildUriV2Board(uuid, node);
}

} // namespace corvana
