/*
 * Turns an AnyTLS share link into a node record: the shared link reader splits and decodes it,
 * then the protocol's own parameters are copied into "rawConfig", with exceptions turned into an
 * empty result.
 */
#include "services/singbox/protocols/anytls.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> readAnyTls(const QString &link)
{
    const auto parsed = ProtoUtils::readAuthorityLink(link);
    if (!parsed)
        return std::nullopt;
    const auto param
        = [&](const char *name) { return ProtoUtils::queryValue(parsed->query, QString::fromLatin1(name)); };

    NodeRecord record = ProtoUtils::recordHead("anytls", *parsed);

    json raw = json::object();
    // Kept as written in the link: percent escapes in the user-info are not decoded.
    raw["password"] = parsed->userInfo.toStdString();
    for (const char *key : { "sni", "fp", "security", "pbk", "sid" })
        raw[key] = ProtoUtils::stringOrNull(param(key));
    // The fallback applies only to an absent parameter; "type=" stays an empty string.
    raw["type"] = param("type").value_or(QStringLiteral("tcp")).toStdString();
    for (const char *key : { "host", "path", "serviceName" })
        raw[key] = ProtoUtils::stringOrNull(param(key));
    const auto insecure = param("insecure");
    // An absent parameter compares unequal to both, giving false; so does "True", as the match is
    // case-sensitive.
    raw["insecure"] = insecure == QLatin1String("1") || insecure == QLatin1String("true");
    record["rawConfig"] = std::move(raw);
    return record;
}

} // namespace

std::optional<NodeRecord> AnyTls::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readAnyTls(link); });
}

} // namespace corvana
