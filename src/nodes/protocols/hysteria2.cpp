#include "nodes/protocols/hysteria2.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readHysteria2(std::string_view link)
{
    // Port ranges and "mport" stay in the link: the record carries one server port.
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param = [&](std::string_view name) { return ProtoUtils::queryValue(parsed->query, name); };

    NodeRecord record = ProtoUtils::recordHead("hysteria2", *parsed);

    json raw = ProtoUtils::objectWithRoom(5);
    ProtoUtils::put(raw, "password", parsed->userInfo);
    ProtoUtils::put(raw, "sni", ProtoUtils::stringOrNull(param("sni")));
    const std::string *insecure = param("insecure");
    ProtoUtils::put(raw, "insecure", insecure && (*insecure == "1" || *insecure == "true"));
    // Only obfuscated servers get the key, so later stages can test for its presence.
    if (const std::string *obfs = param("obfs"))
        ProtoUtils::put(raw, "obfs", *obfs);
    ProtoUtils::put(raw, "obfs_password", ProtoUtils::stringOrNull(param("obfs-password")));
    ProtoUtils::put(record, "rawConfig", std::move(raw));
    return record;
}

} // namespace

std::optional<NodeRecord> Hysteria2::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readHysteria2(ProtoUtils::utf8(link)); });
}

std::optional<NodeRecord> Hysteria2::parseUtf8(std::string_view link) noexcept
{
    return ProtoUtils::guarded([&] { return readHysteria2(link); });
}

QString Hysteria2::buildUriV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = ProtoUtils::nestedObject(node, { "tls_settings", "tlsSettings" });
    const json &tlsSettings = found ? *found : empty;

    // A port list or range ("443,8443" or "20000-30000") connects on its first port; the
    // rest travels as "mport" for cores that hop ports.
    const std::string portText = ProtoUtils::textOf(node, "port");
    const std::string first = portText.substr(0, portText.find(','));
    const bool hops = first.size() != portText.size() || first.find('-') != std::string::npos;
    const std::string port = first.substr(0, first.find('-'));

    std::string link = "hysteria2://" + ProtoUtils::utf8(uuid) + '@'
        + ProtoUtils::formatHostUtf8(ProtoUtils::textOf(node, "host")) + ':' + port;
    link += "/?insecure=" + ProtoUtils::textOf(tlsSettings, "allow_insecure", "0");
    link += "&sni=" + ProtoUtils::textOf(tlsSettings, "server_name");
    const auto *obfs = ProtoUtils::member(node, "obfs");
    const auto *obfsPassword = ProtoUtils::member(node, "obfs_password");
    if (obfs && obfsPassword) {
        link += "&obfs=" + ProtoUtils::textOf(obfs) + "&obfs-password=";
        ProtoUtils::appendUriComponent(link, ProtoUtils::textOf(obfsPassword));
    }
    if (const auto *mport = ProtoUtils::member(node, "mport"); hops && mport)
        link += "&mport=" + ProtoUtils::textOf(mport);
    ProtoUtils::appendNamePart(link, node);
    return QString::fromStdString(link);
}

QString Hysteria2::buildUriXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const json &tls = ProtoUtils::objectOrEmpty(settings, "tls");
    const json &obfs = ProtoUtils::objectOrEmpty(settings, "obfs");

    json query = ProtoUtils::newQuery();
    if (const auto *sni = ProtoUtils::member(tls, "server_name"))
        query["sni"] = *sni;
    query["insecure"] = ProtoUtils::isTrueOrOne(ProtoUtils::member(tls, "allow_insecure")) ? "1" : "0";
    if (ProtoUtils::isTrueOrOne(ProtoUtils::member(obfs, "open"))) {
        query["obfs"] = "salamander";
        if (const auto *password = ProtoUtils::member(obfs, "password"))
            query["obfs-password"] = *password;
    }
    if (const std::string ports = ProtoUtils::textOf(node, "ports"); !ports.empty())
        query["mport"] = ports;
    return ProtoUtils::authorityLink("hysteria2://", XboardHelpers::credential(node, uuid), node, "?", query);
}

QString Hysteria2::buildUri(const QString &uuid, const PanelNode &node)
{
    return buildUri(uuid, node, XboardHelpers::configuredDialect());
}

QString Hysteria2::buildUri(const QString &uuid, const PanelNode &node, const QString &backendType)
{
    return buildUri(uuid, node, XboardHelpers::dialect(backendType));
}

QString Hysteria2::buildUri(const QString &uuid, const PanelNode &node, PanelDialect dialect)
{
    return dialect == PanelDialect::Xboard ? buildUriXboard(uuid, node) : buildUriV2Board(uuid, node);
}

} // namespace corvana
