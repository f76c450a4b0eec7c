#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

namespace corvana::codecs {

using json = nlohmann::ordered_json;
namespace jr = ::corvana::json;

std::optional<NodeRecord> readHysteria2(std::string_view link)
{
    // Port ranges and "mport" stay in the link: the record carries one server port.
    auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    using F = ProtoUtils::RawField;
    NodeRecord record = ProtoUtils::recordHead("hysteria2", *parsed);
    // Only obfuscated servers get an "obfs" key, so later stages can test for its presence.
    ProtoUtils::put(record, node_key::kRawConfig,
        ProtoUtils::readRawConfig(*parsed,
            {{raw_key::kPassword, F::UserInfo}, {raw_key::kSni}, {raw_key::kInsecure, F::Flag},
                {raw_key::kObfs, F::IfPresent}, {raw_key::kObfsPassword, F::Text, "obfs-password"}}));
    return record;
}

QString writeHysteria2V2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = jr::objectMember(node, {"tls_settings", "tlsSettings"});
    const json &tlsSettings = found ? *found : empty;

    // A port list or range ("443,8443" or "20000-30000") connects on its first port; the
    // rest travels as "mport" for cores that hop ports.
    const std::string portText = jr::textOf(node, "port");
    const std::string first = portText.substr(0, portText.find(','));
    const bool hops = first.size() != portText.size() || first.find('-') != std::string::npos;
    const std::string port = first.substr(0, first.find('-'));

    std::string link = "hysteria2://" + ProtoUtils::utf8(uuid) + '@'
        + ProtoUtils::formatHostUtf8(jr::textOf(node, "host")) + ':' + port;
    // V2Board's own Hysteria rows keep these two at the top level of the node; panels that
    // group them under the TLS settings win where both exist.
    const auto *insecure = jr::member(tlsSettings, "allow_insecure");
    const auto *serverName = jr::member(tlsSettings, "server_name");
    link += "/?insecure=" + jr::textOf(insecure ? insecure : jr::member(node, "insecure"), "0");
    link += "&sni=" + jr::textOf(serverName ? serverName : jr::member(node, "server_name"));
    const auto *obfs = jr::member(node, "obfs");
    const auto *obfsPassword = jr::member(node, "obfs_password");
    if (obfs && obfsPassword) {
        link += "&obfs=" + jr::textOf(obfs) + "&obfs-password=";
        ProtoUtils::appendUriComponent(link, jr::textOf(obfsPassword));
    }
    if (const auto *mport = jr::member(node, "mport"); hops && mport)
        link += "&mport=" + jr::textOf(mport);
    ProtoUtils::appendNamePart(link, node);
    return QString::fromStdString(link);
}

QString writeHysteria2Xboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const json &tls = jr::objectOrEmpty(settings, "tls");
    const json &obfs = jr::objectOrEmpty(settings, "obfs");

    json query = ProtoUtils::newQuery();
    if (const auto *sni = jr::member(tls, "server_name"))
        query["sni"] = *sni;
    query["insecure"] = jr::isTrueOrOne(jr::member(tls, "allow_insecure")) ? "1" : "0";
    if (jr::isTrueOrOne(jr::member(obfs, "open"))) {
        query["obfs"] = "salamander";
        if (const auto *password = jr::member(obfs, "password"))
            query["obfs-password"] = *password;
    }
    if (const std::string ports = jr::textOf(node, "ports"); !ports.empty())
        query["mport"] = ports;
    return ProtoUtils::authorityLink("hysteria2://", XboardHelpers::credential(node, uuid), node, "?", query);
}

} // namespace corvana::codecs
