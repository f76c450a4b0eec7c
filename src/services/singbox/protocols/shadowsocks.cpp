/*
 * Reads both forms of Shadowsocks links into a node record. The text before "?" and "#" yields the
 * credentials and the server, the query yields the plugin, and the fragment the name. The server
 * part goes through the shared URI splitter, and any piece that cannot be decoded rejects the
 * whole link.
 */
#include "services/singbox/protocols/shadowsocks.h"

#include <QStringList>

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readShadowsocks(const QString &link)
{
    const QString afterScheme = link.mid(5);
    const QString body = afterScheme.section(QLatin1Char('#'), 0, 0);
    const QString mainPart = body.section(QLatin1Char('?'), 0, 0);

    // SIP002 keeps the server in the clear; the legacy form hides everything in one Base64
    // text. Either way the last "@" separates the server, since passwords may contain "@".
    QString userInfo;
    QString server;
    if (mainPart.contains(QLatin1Char('@'))) {
        const qsizetype at = mainPart.lastIndexOf(QLatin1Char('@'));
        userInfo = mainPart.left(at);
        server = mainPart.mid(at + 1);
    } else {
        const auto decoded = ProtoUtils::decodeBase64Flex(mainPart);
        if (!decoded || !decoded->contains(QLatin1Char('@')))
            return std::nullopt;
        const qsizetype at = decoded->lastIndexOf(QLatin1Char('@'));
        userInfo = decoded->left(at);
        server = decoded->mid(at + 1);
    }

    // Without a ":" the user-info is taken as Base64. If decoding fails, the empty text splits
    // into a single piece and is rejected by the count below.
    if (!userInfo.contains(QLatin1Char(':')))
        userInfo = ProtoUtils::decodeBase64Flex(userInfo).value_or(QString());
    const QStringList credentials = userInfo.split(QLatin1Char(':'));
    if (credentials.size() < 2)
        return std::nullopt;
    // Shadowsocks-2022 passwords are two keys joined by ":"; only the first ":" ends the method.
    const QString method = credentials.first();
    const QString password = credentials.mid(1).join(QLatin1Char(':'));

    // The scheme and user-info are placeholders that make a complete URI, so the splitter handles
    // ports and bracketed IPv6 hosts here too.
    const auto serverParts = ProtoUtils::splitUri(QStringLiteral("ss://dummy@") + server);
    if (!serverParts || serverParts->host.isEmpty())
        return std::nullopt;

    const qsizetype question = body.indexOf(QLatin1Char('?'));
    const auto query = ProtoUtils::parseQuery(question >= 0 ? body.mid(question + 1) : QString());
    if (!query)
        return std::nullopt;
    // Both stay null without a plugin. "plugin=obfs-local;obfs=http;obfs-host=x" gives the plugin
    // "obfs-local" and the options "obfs=http;obfs-host=x"; a plugin without ";" leaves the
    // options null.
    json plugin = nullptr;
    json pluginOpts = nullptr;
    if (const auto pluginText = ProtoUtils::queryValue(*query, QStringLiteral("plugin"))) {
        const QStringList pieces = pluginText->split(QLatin1Char(';'));
        plugin = pieces.first().toStdString();
        if (pieces.size() > 1)
            pluginOpts = pieces.mid(1).join(QLatin1Char(';')).toStdString();
    }

    QString name;
    if (link.contains(QLatin1Char('#'))) {
        const auto decoded = ProtoUtils::percentDecode(link.section(QLatin1Char('#'), -1));
        if (!decoded)
            return std::nullopt;
        name = *decoded;
    }

    NodeRecord record = NodeRecord::object();
    record["protocol"] = "shadowsocks";
    record["name"] = name.toStdString();
    record["address"] = serverParts->host.toStdString();
    // The fallback differs from the 443 that the authority-based links use by default.
    record["port"] = serverParts->port.value_or(8388);

    json raw = json::object();
    raw["method"] = method.toStdString();
    raw["password"] = password.toStdString();
    raw["plugin"] = std::move(plugin);
    raw["plugin_opts"] = std::move(pluginOpts);
    record["rawConfig"] = std::move(raw);
    return record;
}

} // namespace

std::optional<NodeRecord> Shadowsocks::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readShadowsocks(link); });
}

} // namespace corvana
