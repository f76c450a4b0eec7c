#include "nodes/protocols/vmess.h"

#include <algorithm>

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
    if (port->is_number_integer())
        return port->get<int>();
    const auto parsed = ProtoUtils::parseIntUtf8(ProtoUtils::textOf(port));
    return parsed ? int(*parsed) : 443;
}

json copied(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? json(nullptr) : *it;
}

std::optional<NodeRecord> readVmess(std::string_view link)
{
    const auto decoded = ProtoUtils::decodeBase64FlexUtf8(link.substr(std::min<std::size_t>(8, link.size())));
    if (!decoded || decoded->empty())
        return std::nullopt;
    const json object = json::parse(*decoded, nullptr, false);
    if (!object.is_object())
        return std::nullopt;

    NodeRecord record = ProtoUtils::objectWithRoom(6);
    ProtoUtils::put(record, "protocol", "vmess");
    ProtoUtils::put(record, "name", ProtoUtils::textOf(object, "ps"));
    ProtoUtils::put(record, "address", ProtoUtils::textOf(object, ProtoUtils::member(object, "add") ? "add" : "host"));
    ProtoUtils::put(record, "port", vmessPort(object));
    ProtoUtils::put(record, "uuid", ProtoUtils::textOf(object, "id"));

    json raw = ProtoUtils::objectWithRoom(10);
    const json *aid = ProtoUtils::member(object, "aid");
    const auto aidValue = aid ? ProtoUtils::parseIntUtf8(ProtoUtils::textOf(aid)) : std::nullopt;
    ProtoUtils::put(raw, "aid", aidValue.value_or(0));
    ProtoUtils::put(raw, "scy", ProtoUtils::valueOr(object, "scy", "auto"));
    ProtoUtils::put(raw, "net", ProtoUtils::valueOr(object, "net", "tcp"));
    for (const char *key : { "type", "host", "path", "tls", "sni", "alpn", "fp" })
        ProtoUtils::put(raw, key, copied(object, key));
    ProtoUtils::put(record, "rawConfig", std::move(raw));
    return record;
}

} // namespace

std::optional<NodeRecord> Vmess::parseUri(const QString &link) noexcept
{
    return ProtoUtils::guarded([&] { return readVmess(ProtoUtils::utf8(link)); });
}

std::optional<NodeRecord> Vmess::parseUtf8(std::string_view link) noexcept
{
    return ProtoUtils::guarded([&] { return readVmess(link); });
}

namespace {

// Panels write the switch as a number, a boolean or a text.
bool tlsOn(const json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_integer())
        return value->get<long long>() != 0;
    if (value->is_number_float())
        return value->get<double>() != 0.0;
    return value->is_string() && value->get_ref<const std::string &>() == "1";
}

QString encodeLink(const json &object)
{
    const std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
    return QStringLiteral("vmess://")
        + QString::fromLatin1(QByteArray::fromRawData(text.data(), qsizetype(text.size())).toBase64());
}

// The v2rayN members every form starts with.
json linkObject(const PanelNode &node, json name, std::string credential)
{
    json object = ProtoUtils::objectWithRoom(18);
    ProtoUtils::put(object, "v", "2");
    ProtoUtils::put(object, "ps", std::move(name));
    ProtoUtils::put(object, "add", ProtoUtils::textOf(node, "host"));
    ProtoUtils::put(object, "port", ProtoUtils::textOf(node, "port"));
    ProtoUtils::put(object, "id", std::move(credential));
    ProtoUtils::put(object, "aid", "0");
    return object;
}

void addV2BoardTransport(const std::string &net, const json &ns, json &object)
{
    if (net == "tcp") {
        const auto *header = ProtoUtils::member(ns, "header");
        const auto *type = header ? ProtoUtils::member(*header, "type") : nullptr;
        if (!type || *type != "http")
            return;
        object["type"] = "http";
        const auto *request = ProtoUtils::member(*header, "request");
        if (!request || !request->is_object())
            return;
        const auto *headers = ProtoUtils::member(*request, "headers");
        if (const auto *host = ProtoUtils::firstElement(headers ? ProtoUtils::member(*headers, "Host") : nullptr))
            object["host"] = *host;
        if (const auto *path = ProtoUtils::firstElement(ProtoUtils::member(*request, "path")))
            object["path"] = *path;
    } else if (net == "ws") {
        object["path"] = ProtoUtils::valueOr(ns, "path", "");
        const auto *headers = ProtoUtils::member(ns, "headers");
        if (headers && headers->is_object())
            object["host"] = ProtoUtils::valueOr(*headers, "Host", "");
        if (const auto *security = ProtoUtils::member(ns, "security"))
            object["scy"] = *security;
    } else if (net == "grpc") {
        object["path"] = ProtoUtils::valueOr(ns, "serviceName", "");
    } else if (net == "kcp") {
        if (const auto *seed = ProtoUtils::member(ns, "seed"))
            object["path"] = *seed;
        const auto *header = ProtoUtils::member(ns, "header");
        if (header && header->is_object())
            object["type"] = ProtoUtils::valueOr(*header, "type", "none");
    } else if (net == "httpupgrade" || net == "xhttp") {
        object["path"] = ProtoUtils::valueOr(ns, "path", "");
        object["host"] = ProtoUtils::valueOr(ns, "host", "");
        if (net == "xhttp") {
            object["mode"] = ProtoUtils::valueOr(ns, "mode", "auto");
            if (const auto *extra = ProtoUtils::member(ns, "extra"))
                object["extra"] = extra->dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
}

void addXboardTransport(const std::string &net, const PanelNode &node, const json &ns, json &object)
{
    const auto copyIfPresent = [&](const char *from, const char *to) {
        if (const auto *value = ProtoUtils::member(ns, from))
            object[to] = *value;
    };
    if (net == "tcp") {
        const auto *header = ProtoUtils::member(ns, "header");
        if (!header || !header->is_object() || ProtoUtils::textOf(*header, "type", "none") == "none")
            return;
        object["type"] = ProtoUtils::valueOr(*header, "type", "http");
        const auto *request = ProtoUtils::member(*header, "request");
        if (!request || !request->is_object())
            return;
        const auto *path = ProtoUtils::firstElement(ProtoUtils::member(*request, "path"));
        object["path"] = path ? *path : json("/");
        const auto *headers = ProtoUtils::member(*request, "headers");
        if (const auto *host = ProtoUtils::firstElement(headers ? ProtoUtils::member(*headers, "Host") : nullptr))
            object["host"] = *host;
    } else if (net == "ws") {
        object["type"] = "ws";
        copyIfPresent("path", "path");
        const auto *headers = ProtoUtils::member(ns, "headers");
        if (const auto *host = headers ? ProtoUtils::member(*headers, "Host") : nullptr)
            object["host"] = *host;
    } else if (net == "grpc") {
        object["type"] = "grpc";
        copyIfPresent("serviceName", "path");
    } else if (net == "h2") {
        object["net"] = "h2";
        object["type"] = "h2";
        copyIfPresent("path", "path");
        if (const auto *host = ProtoUtils::member(ns, "host"))
            object["host"] = ProtoUtils::joinedList(*host);
    } else if (net == "httpupgrade" || net == "xhttp") {
        object["net"] = net;
        object["type"] = net;
        copyIfPresent("path", "path");
        object["host"] = XboardHelpers::upgradeHost(ns, node);
        if (net == "xhttp") {
            object["mode"] = ProtoUtils::valueOr(ns, "mode", "auto");
            if (auto extra = XboardHelpers::extraText(ns))
                object["extra"] = std::move(*extra);
        }
    }
}

} // namespace

QString Vmess::buildUri(const QString &uuid, const PanelNode &node)
{
    return buildUri(uuid, node, XboardHelpers::configuredDialect());
}

QString Vmess::buildUri(const QString &uuid, const PanelNode &node, const QString &backendType)
{
    return buildUri(uuid, node, XboardHelpers::dialect(backendType));
}

QString Vmess::buildUri(const QString &uuid, const PanelNode &node, PanelDialect dialect)
{
    return dialect == PanelDialect::Xboard ? buildUriXboard(uuid, node) : buildUriV2Board(uuid, node);
}

QString Vmess::buildUriV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = ProtoUtils::nestedObject(node, { "tls_settings", "tlsSettings" });
    const json &tlsSettings = found ? *found : empty;
    const bool tls = tlsOn(ProtoUtils::member(node, "tls"));
    const std::string net = ProtoUtils::textOf(node, "network", "tcp");

    json object = linkObject(node, ProtoUtils::valueOr(node, "name", ""), ProtoUtils::utf8(uuid));
    ProtoUtils::put(object, "scy", "auto");
    ProtoUtils::put(object, "net", net);
    ProtoUtils::put(object, "type", "none");
    ProtoUtils::put(object, "host", "");
    ProtoUtils::put(object, "path", "");
    ProtoUtils::put(object, "tls", tls ? "tls" : "");
    ProtoUtils::put(object, "fp", "chrome");
    if (tls) {
        const auto *insecure = ProtoUtils::member(tlsSettings, "allow_insecure");
        if (!insecure)
            insecure = ProtoUtils::member(tlsSettings, "allowInsecure");
        ProtoUtils::put(
            object, "allowInsecure", insecure ? ProtoUtils::parseIntUtf8(ProtoUtils::textOf(insecure)).value_or(0) : 0);
        const auto *sni = ProtoUtils::member(tlsSettings, "server_name");
        if (!sni)
            sni = ProtoUtils::member(tlsSettings, "serverName");
        ProtoUtils::put(object, "sni", sni ? *sni : json(""));
    }

    // This form looks for the camel-case spelling first.
    const auto *ns = ProtoUtils::nestedObject(node, { "networkSettings", "network_settings" });
    addV2BoardTransport(net, ns ? *ns : empty, object);
    return encodeLink(object);
}

QString Vmess::buildUriXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const std::string net = ProtoUtils::textOf(settings, "network", "tcp");

    json object = linkObject(node, ProtoUtils::textOf(node, "name"), XboardHelpers::credential(node, uuid));
    ProtoUtils::put(object, "net", net);
    ProtoUtils::put(object, "type", "none");
    ProtoUtils::put(object, "host", "");
    ProtoUtils::put(object, "path", "");
    ProtoUtils::put(object, "tls", tlsOn(ProtoUtils::member(settings, "tls")) ? "tls" : "");
    if (const auto *sni = ProtoUtils::member(ProtoUtils::objectOrEmpty(settings, "tls_settings"), "server_name"))
        ProtoUtils::put(object, "sni", *sni);
    if (auto fp = XboardHelpers::fingerprintUtf8(ProtoUtils::member(settings, "utls")))
        ProtoUtils::put(object, "fp", std::move(*fp));

    addXboardTransport(net, node, ProtoUtils::objectOrEmpty(settings, "network_settings"), object);
    return encodeLink(object);
}

} // namespace corvana
