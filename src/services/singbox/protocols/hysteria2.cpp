#include "services/singbox/protocols/hysteria2.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readHysteria2(const QString &link)
{
    // Port ranges and "mport" stay in the link: the record carries one server port.
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param
        = [&](const char *name) { return ProtoUtils::queryValue(parsed->query, QString::fromLatin1(name)); };

    NodeRecord record = ProtoUtils::recordHead("hysteria2", *parsed);

    json raw = json::object();
    raw["password"] = parsed->userInfo.toStdString();
    raw["sni"] = ProtoUtils::stringOrNull(param("sni"));
    const auto insecure = param("insecure");
    raw["insecure"] = insecure == QLatin1String("1") || insecure == QLatin1String("true");
    // Only obfuscated servers get the key, so later stages can test for its presence.
    if (const auto obfs = param("obfs"))
        raw["obfs"] = obfs->toStdString();
    raw["obfs_password"] = ProtoUtils::stringOrNull(param("obfs-password"));
    record["rawConfig"] = std::move(raw);
    return record;
}

} // namespace

std::optional<NodeRecord> Hysteria2::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readHysteria2(link); });
}

} // namespace corvana
