#include "services/singbox/protocols/vmess.h"

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

// Exporters disagree on where the port goes and whether it is a number or a text.
int vmessPort(const json &object)
{
    const json *port = ProtoUtils::member(object, "port");
    if (!port)
        port = ProtoUtils::member(object, "server_port");
    if (!port)
        port = ProtoUtils::member(object, "add_port");
    if (!port)
        return 443;
    // An integer is taken as it stands; other values go through their text, so "8443" gives 8443
    // and a text such as "abc" gives the default 443.
    if (port->is_number_integer())
        return port->get<int>();
    const auto parsed = ProtoUtils::parseInt(ProtoUtils::jsonText(*port));
    return parsed ? int(*parsed) : 443;
}

QString textOr(const json &object, const char *key, const QString &fallback = {})
{
    const json *value = ProtoUtils::member(object, key);
    return value ? ProtoUtils::jsonText(*value) : fallback;
}

// A missing key becomes an explicit null, so rawConfig has the same keys whatever the link leaves
// out.
json copied(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? json(nullptr) : *it;
}

json valueOr(const json &object, const char *key, const char *fallback)
{
    const json *value = ProtoUtils::member(object, key);
    return value ? *value : json(fallback);
}

std::optional<NodeRecord> readVmess(const QString &link)
{
    const auto decoded = ProtoUtils::decodeBase64Flex(link.mid(8).trimmed());
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so ends
    // in the check below.
    const json object = json::parse(decoded->toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;

    NodeRecord record = NodeRecord::object();
    record["protocol"] = "vmess";
    record["name"] = textOr(object, "ps").toStdString();
    const QString address = ProtoUtils::member(object, "add") ? textOr(object, "add") : textOr(object, "host");
    record["address"] = address.toStdString();
    record["port"] = vmessPort(object);
    record["uuid"] = textOr(object, "id").toStdString();

    json raw = json::object();
    const json *aid = ProtoUtils::member(object, "aid");
    const auto aidValue = aid ? ProtoUtils::parseInt(ProtoUtils::jsonText(*aid)) : std::nullopt;
    raw["aid"] = aidValue.value_or(0);
    raw["scy"] = valueOr(object, "scy", "auto");
    raw["net"] = valueOr(object, "net", "tcp");
    for (const char *key : { "type", "host", "path", "tls", "sni", "alpn", "fp" })
        raw[key] = copied(object, key);
    record["rawConfig"] = std::move(raw);
    return record;
}

} // namespace

std::optional<NodeRecord> Vmess::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readVmess(link); });
}

} // namespace corvana
