#include "services/singbox/protocols/vless.h"

#include <QStringList>

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readVless(const QString &link)
{
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param
        = [&](const char *name) { return ProtoUtils::queryValue(parsed->query, QString::fromLatin1(name)); };

    NodeRecord record = ProtoUtils::recordHead("vless", *parsed);
    record["uuid"] = parsed->userInfo.toStdString();

    json raw = json::object();
    raw["type"] = param("type").value_or(QStringLiteral("tcp")).toStdString();
    for (const char *key : { "security", "sni", "host", "path", "fp", "pbk", "sid", "flow" })
        raw[key] = ProtoUtils::stringOrNull(param(key));
    // The comma-separated text becomes an array, so "h2,http/1.1" reads as two items; without the
    // parameter the value stays null, not an empty array.
    json alpn = nullptr;
    if (const auto text = param("alpn")) {
        alpn = json::array();
        for (const QString &item : text->split(QLatin1Char(',')))
            alpn.push_back(item.toStdString());
    }
    raw["alpn"] = std::move(alpn);
    raw["serviceName"] = ProtoUtils::stringOrNull(param("serviceName"));
    record["rawConfig"] = std::move(raw);
    return record;
}

} // namespace

std::optional<NodeRecord> Vless::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readVless(link); });
}

} // namespace corvana
