#include "nodes/link_codecs.h"
#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

#include <QCryptographicHash>

#include <algorithm>

namespace corvana {

namespace jr = ::corvana::json;

namespace codecs {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readShadowsocks(std::string_view link)
{
    const std::string_view afterScheme = link.substr(std::min<std::size_t>(5, link.size()));
    const std::string_view body = afterScheme.substr(0, afterScheme.find('#'));
    const std::string_view mainPart = body.substr(0, body.find('?'));

    // SIP002 keeps the server in the clear; the legacy form hides everything in one Base64
    // text. Either way the last "@" separates the server, since passwords may contain "@".
    std::string userInfo;
    std::string server;
    if (const std::size_t at = mainPart.rfind('@'); at != std::string_view::npos) {
        userInfo = mainPart.substr(0, at);
        server = mainPart.substr(at + 1);
    } else {
        const auto decoded = ProtoUtils::decodeBase64FlexUtf8(mainPart);
        const std::size_t decodedAt = decoded ? decoded->rfind('@') : std::string::npos;
        if (decodedAt == std::string::npos)
            return std::nullopt;
        userInfo = decoded->substr(0, decodedAt);
        server = decoded->substr(decodedAt + 1);
    }

    if (userInfo.find(':') == std::string::npos)
        userInfo = ProtoUtils::decodeBase64FlexUtf8(userInfo).value_or(std::string());
    // Shadowsocks-2022 passwords are two keys joined by ":"; only the first ":" ends the method.
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string method = userInfo.substr(0, colon);
    std::string password = userInfo.substr(colon + 1);

    // The parts view into the text they were split from, so it must outlive them.
    const std::string serverUri = "ss://dummy@" + server;
    auto serverParts = ProtoUtils::splitUri(serverUri);
    if (!serverParts || serverParts->host.empty())
        return std::nullopt;

    const std::size_t question = body.find('?');
    const auto query
        = ProtoUtils::parseQuery(question == std::string_view::npos ? std::string_view() : body.substr(question + 1));
    if (!query)
        return std::nullopt;
    json plugin = nullptr;
    json pluginOpts = nullptr;
    if (const std::string *pluginText = ProtoUtils::queryValue(*query, "plugin")) {
        const std::size_t semicolon = pluginText->find(';');
        plugin = pluginText->substr(0, semicolon);
        if (semicolon != std::string::npos)
            pluginOpts = pluginText->substr(semicolon + 1);
    }

    // The name is the last "#" piece of the whole link, so a "#" inside it splits it.
    const std::size_t hash = link.rfind('#');
    auto name = ProtoUtils::nameFromFragment(
        hash == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(link.substr(hash + 1)));
    if (!name)
        return std::nullopt;

    NodeRecord record = ProtoUtils::recordHead(
        "shadowsocks", std::move(*name), std::move(serverParts->host), serverParts->port.value_or(8388));
    json raw = ProtoUtils::objectWithRoom(4);
    ProtoUtils::put(raw, raw_key::kMethod, std::move(method));
    ProtoUtils::put(raw, raw_key::kPassword, std::move(password));
    ProtoUtils::put(raw, raw_key::kPlugin, std::move(plugin));
    ProtoUtils::put(raw, raw_key::kPluginOpts, std::move(pluginOpts));
    ProtoUtils::put(record, node_key::kRawConfig, std::move(raw));
    return record;
}

namespace {

// SIP002 user-info: Base64 of "method:password" in the URL-safe alphabet without padding.
std::string userInfo(const std::string &cipher, const std::string &password)
{
    const QByteArray plain = QByteArray::fromStdString(cipher + ':' + password);
    // This alphabet has no "@", "#", "?" or "/", so the cuts readShadowsocks makes at such signs
    // cannot fall inside the encoded credentials.
    return plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

} // namespace

QString writeShadowsocksV2Board(const QString &uuid, const PanelNode &node)
{
    const std::string cipher = jr::textOf(node, "cipher", "aes-256-gcm");
    const auto *createdAt = jr::member(node, "created_at");
    // "created_at" only matters for the 2022-blake3 ciphers; for others the uuid comes back
    // unchanged, so a node without it can pass a null value here.
    const QString password
        = deriveShadowsocksPassword(QString::fromStdString(cipher), uuid, createdAt ? *createdAt : json());

    std::string link = "ss://" + userInfo(cipher, ProtoUtils::utf8(password)) + '@';
    ProtoUtils::appendServerPart(link, node);
    // Plugin options go in as the panel wrote them; readers take everything after "plugin="
    // up to the name.
    if (jr::textOf(node, "obfs") == "http") {
        link += "?plugin=obfs-local;obfs=http;obfs-host=" + jr::textOf(node, "obfs-host")
            + ";path=" + jr::textOf(node, "obfs-path");
    } else if (jr::textOf(node, "network") == "http") {
        const auto *ns = jr::objectMember(node, {"network_settings", "networkSettings"});
        // Missing settings and a missing "Host" both end as an empty text. The test below
        // therefore also guards the dereference that reads "path".
        const std::string host = ns ? jr::textOf(*ns, "Host") : std::string();
        if (!host.empty())
            link += "?plugin=obfs-local;obfs=tls;obfs-host=" + host + ";path=" + jr::textOf(*ns, "path", "/");
    }
    ProtoUtils::appendNamePart(link, node);
    return QString::fromStdString(link);
}

QString writeShadowsocksXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const std::string cipher = jr::textOf(settings, "cipher", "aes-256-gcm");

    std::string link = "ss://" + userInfo(cipher, XboardHelpers::credential(node, uuid)) + '@';
    ProtoUtils::appendServerPart(link, node);
    const std::string plugin = jr::textOf(settings, "plugin");
    const std::string pluginOpts = jr::textOf(settings, "plugin_opts");
    // A plugin is written only together with its options. "obfs-local" with "obfs=http" gives
    // "/?plugin=obfs-local;obfs=http", the ";" being the sign at which readShadowsocks parts the
    // two again.
    if (!plugin.empty() && !pluginOpts.empty()) {
        link += "/?plugin=";
        ProtoUtils::appendQueryComponent(link, plugin);
        link += ';' + pluginOpts;
    }
    ProtoUtils::appendNamePart(link, node);
    return QString::fromStdString(link);
}

} // namespace codecs

QString deriveShadowsocksPassword(const QString &cipher, const QString &uuid, const nlohmann::ordered_json &createdAt)
{
    if (uuid.isEmpty())
        return {};
    // The test looks for the text anywhere in the cipher name; ciphers without it use the uuid
    // itself as password.
    if (!cipher.contains(QLatin1String("2022-blake3")))
        return uuid;
    // The length counts characters of the key text before Base64: 16 for the one cipher named
    // here, 32 for other 2022-blake3 ciphers.
    const qsizetype length = cipher == QLatin1String("2022-blake3-aes-128-gcm") ? 16 : 32;
    const QByteArray createdText = QByteArray::fromStdString(jr::textOf(&createdAt));
    // The MD5 digest is 16 bytes, hence 32 hex characters: a length of 32 takes it whole and 16
    // takes its first half.
    const QByteArray digest = QCryptographicHash::hash(createdText, QCryptographicHash::Md5).toHex();
    const QByteArray serverKey = digest.left(length).toBase64();
    // The uuid is cut as text, dashes included: the usual 36 characters become 32, which Base64
    // turns into 44. A shorter uuid is used whole.
    const QByteArray userKey = uuid.left(length).toUtf8().toBase64();
    return QString::fromLatin1(serverKey + ':' + userKey);
}

} // namespace corvana
