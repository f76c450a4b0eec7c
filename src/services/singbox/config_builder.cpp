#include "services/singbox/config_builder.h"

#include "services/singbox/pretty_json_writer.h"
#include "services/singbox/record_read.h"

#include "base/app_logger.h"
#include "base/translation.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

const json kEmptyObject = json::object();

namespace jr = record_read;

// The lenient readers of outside JSON, under the names this file reads records with.
using jr::firstOf;
using jr::member;
using jr::valueOr;

// The text form of a JSON value: a string as it is, anything else as its JSON text.
std::string text(const json &value)
{
    return jr::textOf(&value);
}

std::string textOr(const json *value, const char *fallback = "")
{
    return jr::textOf(value, fallback);
}

// Only the boolean true counts: the link parsers already turned "1" and "true" into booleans.
bool isTrue(const json &object, const char *key)
{
    return jr::isTrue(member(object, key));
}

bool textIs(const json &object, const char *key, std::string_view expected)
{
    const json *value = member(object, key);
    std::string storage;
    return value && jr::textView(value, storage) == expected;
}

// A present value whose text form is not empty; only an empty string has an empty one.
bool hasText(const json *value)
{
    return value && !(value->is_string() && value->get_ref<const std::string &>().empty());
}

// ---- Panel values in the types the core reads ----------------------------------------------
// Panels write numbers where text belongs (a numeric server name or password), ports as text
// and flags as "1": the core refuses the whole document over one such member, so every value
// taken from a record is converted to the member's type here.

// The text of the first present key, else the fallback; always a JSON string.
json textValue(const json &object, std::initializer_list<const char *> keys, const std::string &fallback)
{
    return json(text(valueOr(object, keys, json(fallback))));
}

// A value as a list of texts: a list element by element, anything else as a one-element list.
json textList(const json &value)
{
    json list = json::array();
    if (value.is_array()) {
        for (const json &item : value)
            list.push_back(text(item));
    } else {
        list.push_back(text(value));
    }
    return list;
}

// Flags as panels write them: true, 1 or "1" are on.
bool flag(const json &object, const char *key)
{
    if (isTrue(object, key))
        return true;
    const json *value = member(object, key);
    return value && ((value->is_number_integer() && value->get<long long>() == 1) || textIs(object, key, "1"));
}

std::optional<long long> integerValue(const json &value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number != static_cast<double>(static_cast<long long>(number)) || number < -9.2e18 || number > 9.2e18)
            return std::nullopt;
        return static_cast<long long>(number);
    }
    if (value.is_string())
        return jr::parseInt(value.get_ref<const std::string &>());
    return std::nullopt;
}

// An integer member: the first present key's value as a whole number, else the fallback.
json integerOr(const json &object, std::initializer_list<const char *> keys, long long fallback)
{
    const json *value = firstOf(object, keys);
    const std::optional<long long> number = value ? integerValue(*value) : std::nullopt;
    return json(number.value_or(fallback));
}

const json *portValue(const NodeRecord &node, const json &raw)
{
    const json *port = member(node, "port");
    return port ? port : member(raw, "port");
}

std::optional<int> portNumber(const json &value)
{
    const std::optional<long long> number = integerValue(value);
    if (!number || *number < 1 || *number > 65535)
        return std::nullopt;
    return int(*number);
}

const json &rawOf(const NodeRecord &node)
{
    const json *rawValue = member(node, "rawConfig");
    return rawValue && rawValue->is_object() ? *rawValue : kEmptyObject;
}

json serverPort(const NodeRecord &node, const json &raw)
{
    const json *port = portValue(node, raw);
    if (!port)
        return 443;
    // Nodes whose port is no number never get here (usableNode); 443 keeps a direct caller safe.
    return json(portNumber(*port).value_or(443));
}

// A reality client needs uTLS (the core refuses one without): reality always has it on, with
// Chrome's fingerprint when the node names none. Plain TLS turns it on only for a named one.
json utlsObject(const json &raw, bool reality)
{
    json utls = json::object();
    const bool named = hasText(member(raw, "fp"));
    utls["enabled"] = reality || named;
    utls["fingerprint"] = reality && !named ? json("chrome") : textValue(raw, {"fp"}, "chrome");
    return utls;
}

// ---- What the core refuses ------------------------------------------------------------------

using Refusal = std::optional<NodeRefusal>;
using Kind = NodeRefusal::Kind;

Refusal refuse(Kind kind, const std::string &detail = std::string())
{
    return NodeRefusal{kind, QString::fromStdString(detail)};
}

// The core's uTLS client hellos; an empty name is Chrome's.
bool knownFingerprint(std::string_view name)
{
    static constexpr std::string_view known[]
        = {"chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random", "randomized"};
    return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

// The core decodes the key as unpadded URL-safe Base64 and needs 32 bytes: 43 characters.
bool realityPublicKey(std::string_view key)
{
    const auto urlSafe = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    return key.size() == 43 && std::all_of(key.begin(), key.end(), urlSafe);
}

// Hex of at most 8 bytes; empty is allowed.
bool realityShortId(std::string_view id)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    return id.size() <= 16 && id.size() % 2 == 0 && std::all_of(id.begin(), id.end(), hex);
}

// The TLS members the builder writes for a uTLS-capable outbound, in the core's order of checks.
Refusal tlsRefusal(const json &raw, bool reality)
{
    const std::string fingerprint = textOr(member(raw, "fp"));
    if (!fingerprint.empty() && !knownFingerprint(fingerprint))
        return refuse(Kind::UtlsFingerprint, fingerprint);
    if (!reality)
        return std::nullopt;
    if (!realityPublicKey(textOr(member(raw, "pbk"))))
        return refuse(Kind::RealityPublicKey);
    if (!realityShortId(textOr(member(raw, "sid"))))
        return refuse(Kind::RealityShortId);
    return std::nullopt;
}

std::string networkOf(const json &raw)
{
    return textOr(firstOf(raw, {"net", "network", "type"}), "tcp");
}

// Networks that become a core transport or plain TCP; any other (xhttp, kcp, quic, …) has no
// transport in the core and could only dial a server that expects something else.
Refusal transportRefusal(const json &raw)
{
    static constexpr std::string_view carried[] = {"tcp", "raw", "none", "", "ws", "grpc", "h2", "http", "httpupgrade"};
    const std::string network = networkOf(raw);
    if (std::find(std::begin(carried), std::end(carried), network) == std::end(carried))
        return refuse(Kind::Transport, network);
    return std::nullopt;
}

bool vlessTls(const json &raw, bool &reality)
{
    const std::string security = textOr(firstOf(raw, {"security", "tls", "security_type"}));
    reality = security == "reality";
    return security == "tls" || reality || flag(raw, "tls");
}

Refusal vlessRefusal(const json &raw)
{
    bool reality = false;
    if (vlessTls(raw, reality)) {
        if (Refusal tls = tlsRefusal(raw, reality))
            return tls;
    }
    if (Refusal transport = transportRefusal(raw))
        return transport;
    const std::string flow = textOr(member(raw, "flow"));
    if (!flow.empty() && flow != "xtls-rprx-vision")
        return refuse(Kind::Flow, flow);
    return std::nullopt;
}

Refusal shadowsocksRefusal(const json &raw)
{
    static constexpr std::string_view methods[] = {"2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm",
        "2022-blake3-chacha20-poly1305", "none", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
        "xchacha20-ietf-poly1305", "aes-128-ctr", "aes-192-ctr", "aes-256-ctr", "aes-128-cfb", "aes-192-cfb",
        "aes-256-cfb", "rc4-md5", "chacha20-ietf", "xchacha20"};
    const std::string method = text(valueOr(raw, {"method", "cipher"}, json("aes-256-gcm")));
    if (std::find(std::begin(methods), std::end(methods), method) == std::end(methods))
        return refuse(Kind::ShadowsocksMethod, method);
    const std::string plugin = textOr(member(raw, "plugin"));
    if (!plugin.empty() && plugin != "obfs-local" && plugin != "v2ray-plugin")
        return refuse(Kind::ShadowsocksPlugin, plugin);
    return std::nullopt;
}

Refusal hysteria2Refusal(const json &raw)
{
    const json *obfs = member(raw, "obfs");
    if (!hasText(obfs))
        return std::nullopt;
    if (textOr(firstOf(raw, {"obfs_password", "obfs-password"})).empty())
        return refuse(Kind::ObfsPassword);
    if (const std::string type = text(*obfs); type != "salamander")
        return refuse(Kind::ObfsType, type);
    return std::nullopt;
}

std::string protocolOf(const NodeRecord &node)
{
    const json *protocolValue = member(node, "protocol");
    return protocolValue ? QString::fromStdString(text(*protocolValue)).toLower().toStdString() : std::string("vless");
}

json realityObject(const json &raw)
{
    json reality = json::object();
    reality["enabled"] = true;
    reality["public_key"] = textValue(raw, {"pbk"}, "");
    reality["short_id"] = textValue(raw, {"sid"}, "");
    return reality;
}

void addTransport(json &outbound, const json &raw)
{
    if (auto transport = SingboxConfigBuilder::buildTransportFromRaw(raw))
        outbound["transport"] = std::move(*transport);
}

void addVless(json &out, const json &raw, const std::string &server, const std::string &id)
{
    out["uuid"] = id;
    out["domain_resolver"] = core::kDnsLocalTag;
    out["packet_encoding"] = "xudp";
    if (const json *flow = member(raw, "flow"); hasText(flow))
        out["flow"] = text(*flow);

    bool reality = false;
    if (vlessTls(raw, reality)) {
        json tls = json::object();
        tls["enabled"] = true;
        tls["server_name"] = textValue(raw, {"sni"}, server);
        tls["insecure"] = flag(raw, "allowInsecure") || flag(raw, "skip-cert-verify");
        tls["utls"] = utlsObject(raw, reality);
        if (reality)
            tls["reality"] = realityObject(raw);
        out["tls"] = std::move(tls);
    }
    addTransport(out, raw);
}

void addVmess(json &out, const NodeRecord &node, const json &raw, const std::string &server, const std::string &id)
{
    out["uuid"] = id;
    if (const json *alterId = member(node, "alterId"))
        out["alter_id"] = integerValue(*alterId).value_or(0);
    else
        out["alter_id"] = integerOr(raw, {"aid"}, 0);
    out["security"] = textValue(raw, {"scy"}, "auto");
    out["domain_resolver"] = core::kDnsLocalTag;
    if (textIs(raw, "tls", "tls") || textIs(raw, "security", "tls")) {
        json tls = json::object();
        tls["enabled"] = true;
        tls["server_name"] = textValue(raw, {"sni", "host"}, server);
        out["tls"] = std::move(tls);
    }
    addTransport(out, raw);
}

void addTrojan(json &out, const json &raw, const std::string &server, const std::string &id)
{
    out["password"] = textValue(raw, {"password"}, id);
    out["domain_resolver"] = core::kDnsLocalTag;
    // Trojan runs over TLS by definition, whether or not the link named a server name.
    json tls = json::object();
    tls["enabled"] = true;
    tls["server_name"] = textValue(raw, {"sni"}, server);
    tls["insecure"] = flag(raw, "allowInsecure");
    out["tls"] = std::move(tls);
    addTransport(out, raw);
}

void addShadowsocks(json &out, const json &raw)
{
    out["method"] = textValue(raw, {"method", "cipher"}, "aes-256-gcm");
    out["password"] = textValue(raw, {"password"}, "");
    out["domain_resolver"] = core::kDnsLocalTag;
    if (const json *plugin = member(raw, "plugin"))
        out["plugin"] = text(*plugin);
    if (const json *options = member(raw, "plugin_opts"))
        out["plugin_opts"] = text(*options);
}

void addHysteria2(json &out, const json &raw, const std::string &server, const std::string &id)
{
    out["password"] = textValue(raw, {"password", "auth"}, id);
    out["domain_resolver"] = core::kDnsLocalTag;
    if (hasText(member(raw, "obfs"))) {
        json obfs = json::object();
        obfs["type"] = text(raw.at("obfs"));
        obfs["password"] = textValue(raw, {"obfs_password", "obfs-password"}, "");
        out["obfs"] = std::move(obfs);
    }
    json tls = json::object();
    tls["enabled"] = true;
    tls["server_name"] = textValue(raw, {"sni"}, server);
    tls["insecure"] = flag(raw, "insecure") || flag(raw, "skip-cert-verify");
    out["tls"] = std::move(tls);
}

void addAnyTls(json &out, const json &raw, const std::string &server)
{
    out["password"] = textValue(raw, {"password"}, "");
    out["domain_resolver"] = core::kDnsLocalTag;
    json tls = json::object();
    tls["enabled"] = true;
    tls["server_name"] = textValue(raw, {"sni"}, server);
    tls["insecure"] = flag(raw, "insecure");
    tls["alpn"] = json::array({"h2", "http/1.1"});
    const bool reality = textIs(raw, "security", "reality");
    tls["utls"] = utlsObject(raw, reality);
    if (reality)
        tls["reality"] = realityObject(raw);
    out["tls"] = std::move(tls);
    // No transport: the core's AnyTLS outbound has no such member and refuses the whole
    // document when it meets one, so a ws or grpc AnyTLS node would stop every connect.
}

void addWireguard(json &out, const json &raw)
{
    const json *localAddress = firstOf(raw, {"local-address", "address"});
    out["local_address"] = localAddress ? textList(*localAddress) : json::array({"10.0.0.2/32"});
    out["private_key"] = textValue(raw, {"private-key", "privateKey"}, "");
    out["peer_public_key"] = textValue(raw, {"public-key", "publicKey", "peer-public-key"}, "");
    out["pre_shared_key"] = textValue(raw, {"pre-shared-key", "presharedKey"}, "");
    if (const json *reserved = member(raw, "reserved"))
        out["reserved"] = *reserved;
    out["mtu"] = integerOr(raw, {"mtu"}, 1280);
}

// A host value as the HTTP transport takes it: always a list of texts.
json hostList(const json &host)
{
    return textList(host);
}

// A URL-test group over some of the node tags, written straight into the document.
void writeUrlTestGroup(PrettyJsonWriter &writer, const char *tag, const std::vector<std::string> &tags,
    const std::vector<std::size_t> *members, bool interruptExisting)
{
    writer.beginObject();
    writer.member("type", "urltest");
    writer.member("tag", tag);
    writer.key("outbounds");
    writer.beginArray();
    if (members) {
        for (std::size_t index : *members)
            writer.value(tags[index]);
    } else {
        for (const std::string &nodeTag : tags)
            writer.value(nodeTag);
    }
    writer.endArray();
    writer.member("url", core::kConnectivityCheckUrl);
    writer.member("interval", "10m");
    writer.member("tolerance", json(150));
    writer.member("idle_timeout", "30m");
    writer.member("interrupt_exist_connections", json(interruptExisting));
    writer.endObject();
}

json typedTag(const char *type, const char *tag)
{
    json object = json::object();
    object["type"] = type;
    object["tag"] = tag;
    return object;
}

json routeRule(const char *key, json value, const char *outbound)
{
    json rule = json::object();
    rule[key] = std::move(value);
    rule["outbound"] = outbound;
    return rule;
}

json localRuleSet(const char *tag, const std::string &path)
{
    json ruleSet = json::object();
    ruleSet["tag"] = tag;
    ruleSet["type"] = "local";
    ruleSet["format"] = "binary";
    ruleSet["path"] = path;
    return ruleSet;
}

bool isRuleKind(const QString &type)
{
    static const QStringList kinds
        = {QStringLiteral("domain"), QStringLiteral("domain_suffix"), QStringLiteral("domain_keyword"),
            QStringLiteral("ip_cidr"), QStringLiteral("process_name"), QStringLiteral("package_name")};
    return kinds.contains(type);
}

QString ruleText(const json &rule, const char *key)
{
    const json *value = member(rule, key);
    return value ? QString::fromStdString(text(*value)) : QString();
}

json experimentalSection(const ConfigInputs &inputs, const std::string &cachePath)
{
    json cacheFile = json::object();
    cacheFile["enabled"] = true;
    cacheFile["path"] = cachePath;
    json clashApi = json::object();
    clashApi["external_controller"] = "127.0.0.1:" + std::to_string(inputs.controllerPort);
    if (!inputs.secret.isEmpty())
        clashApi["secret"] = inputs.secret.toStdString();
    json experimental = json::object();
    experimental["cache_file"] = std::move(cacheFile);
    experimental["clash_api"] = std::move(clashApi);
    return experimental;
}

json dnsSection(bool tun)
{
    json servers = json::array();
    json dnsLocal = json::object();
    dnsLocal["type"] = "https";
    dnsLocal["tag"] = core::kDnsLocalTag;
    dnsLocal["server"] = core::kDohResolverIp;
    servers.push_back(std::move(dnsLocal));
    json rules = json::array();
    json cnRule = json::object();
    cnRule["rule_set"] = core::kGeositeCnTag;
    cnRule["server"] = core::kDnsLocalTag;
    rules.push_back(std::move(cnRule));
    if (tun) {
        json fakeIp = json::object();
        fakeIp["type"] = "fakeip";
        fakeIp["tag"] = core::kDnsFakeIpTag;
        fakeIp["inet4_range"] = "198.18.0.0/15";
        servers.push_back(std::move(fakeIp));
        json fakeIpRule = json::object();
        fakeIpRule["query_type"] = json::array({"A"});
        fakeIpRule["server"] = core::kDnsFakeIpTag;
        rules.push_back(std::move(fakeIpRule));
    }
    json dns = json::object();
    dns["servers"] = std::move(servers);
    dns["rules"] = std::move(rules);
    dns["final"] = core::kDnsLocalTag;
    dns["strategy"] = "ipv4_only";
    return dns;
}

// Other machines get an inbound only with an account to ask for.
bool lanInbound(const ConfigInputs &inputs)
{
    return inputs.allowLan && inputs.lanUser && !inputs.lanUser->username.isEmpty()
        && !inputs.lanUser->password.isEmpty();
}

json inboundsSection(const ConfigInputs &inputs)
{
    json inbounds = json::array();
    if (inputs.tunMode) {
        json tunIn = typedTag("tun", core::kTunInboundTag);
        tunIn["address"] = json::array({"172.19.0.1/30"});
        tunIn["auto_route"] = true;
        tunIn["mtu"] = 1500;
        tunIn["strict_route"] = false;
        tunIn["stack"] = "mixed";
        tunIn["sniff"] = false;
        tunIn["sniff_override_destination"] = false;
        inbounds.push_back(std::move(tunIn));
    }
    json mixedIn = typedTag("mixed", core::kMixedInboundTag);
    mixedIn["listen"] = "127.0.0.1";
    mixedIn["listen_port"] = inputs.mixedPort;
    inbounds.push_back(std::move(mixedIn));
    if (lanInbound(inputs)) {
        // Anyone on the network (a café, a hotel) can reach this port: it asks for the
        // install's own account. The local inbound stays open to this machine only, because
        // the desktop's proxy setting cannot carry a password.
        json lanIn = typedTag("mixed", core::kLanInboundTag);
        lanIn["listen"] = "0.0.0.0";
        lanIn["listen_port"] = inputs.lanPort;
        json user = json::object();
        user["username"] = inputs.lanUser->username.toStdString();
        user["password"] = inputs.lanUser->password.toStdString();
        lanIn["users"] = json::array({std::move(user)});
        inbounds.push_back(std::move(lanIn));
    }
    return inbounds;
}

json routeSection(const ConfigInputs &inputs, const std::string &geoipPath, const std::string &geositePath)
{
    json rules = json::array();
    if (inputs.tunMode) {
        json sniff = json::object();
        sniff["action"] = "sniff";
        rules.push_back(std::move(sniff));
        json hijackDns = json::object();
        hijackDns["protocol"] = "dns";
        hijackDns["action"] = "hijack-dns";
        rules.push_back(std::move(hijackDns));
        rules.push_back(routeRule("ip_cidr", json::array({"198.18.0.0/15"}), core::kSelectorTag));
    }
    if (lanInbound(inputs)) {
        // Ahead of the private-address rule: a host on the network must not reach this
        // machine's local services, the other networks it is on (a VPN, a cloud's metadata
        // address) or the unspecified address through us. ip_is_private covers loopback,
        // private, link-local, multicast and unspecified addresses.
        json lanPrivate = json::object();
        lanPrivate["inbound"] = json::array({core::kLanInboundTag});
        lanPrivate["ip_is_private"] = true;
        lanPrivate["action"] = "reject";
        rules.push_back(std::move(lanPrivate));
    }
    rules.push_back(routeRule("ip_is_private", true, core::kDirectTag));
    for (json &rule : SingboxConfigBuilder::buildCustomRouteRules(inputs.customRules))
        rules.push_back(std::move(rule));
    rules.push_back(routeRule("clash_mode", "global", core::kSelectorTag));
    rules.push_back(routeRule("rule_set", core::kGeositeCnTag, core::kDirectTag));
    rules.push_back(routeRule("rule_set", core::kGeoipCnTag, core::kDirectTag));

    json route = json::object();
    route["final"] = core::kSelectorTag;
    if (inputs.tunMode)
        route["auto_detect_interface"] = true;
    route["default_domain_resolver"] = core::kDnsLocalTag;
    route["rules"] = std::move(rules);
    route["rule_set"]
        = json::array({localRuleSet(core::kGeoipCnTag, geoipPath), localRuleSet(core::kGeositeCnTag, geositePath)});
    return route;
}

} // namespace

const std::vector<SingboxConfigBuilder::RegionGroup> &SingboxConfigBuilder::regionGroups()
{
    static const std::vector<RegionGroup> groups = [] {
        const std::pair<const char *, const char *> table[] = {
            {"香港优选", "(港|HK|Hong)"},
            {"台湾优选", "(台|TW|Tai)"},
            {"日本优选", "(日本|川日|东京|大阪|泉日|埼玉|沪日|深日|JP|Japan)"},
            {"美国优选",
                "(美|波特兰|达拉斯|俄勒冈|凤凰城|费利蒙|硅谷|拉斯维加斯|洛杉矶|圣何塞|圣克拉拉|西雅图|芝加哥|US|United "
                "States)"},
            {"新加坡优选", "(新加坡|坡|獅城|狮城|SG|Singapore)"},
        };
        std::vector<RegionGroup> list;
        for (const auto &[tag, pattern] : table) {
            QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
            re.optimize();
            list.push_back({tag, std::move(re)});
        }
        return list;
    }();
    return groups;
}

QString SingboxConfigBuilder::nodeTag(const NodeRecord &node, std::size_t index)
{
    if (const json *name = member(node, "name")) {
        const QString trimmed = QString::fromStdString(text(*name)).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const json *protocol = member(node, "protocol");
    const QString kind = protocol ? QString::fromStdString(text(*protocol)).toUpper() : QStringLiteral("PROXY");
    const QString address = QString::fromStdString(textOr(member(node, "address"))).trimmed();
    return kind + QLatin1Char('-') + address + QLatin1Char('-') + QString::number(index);
}

QString NodeRefusal::text() const
{
    switch (kind) {
    case Kind::Port:
        return QStringLiteral("port is not a port number");
    case Kind::RealityPublicKey:
        return QStringLiteral("invalid reality public_key");
    case Kind::RealityShortId:
        return QStringLiteral("invalid reality short_id");
    case Kind::UtlsFingerprint:
        return QStringLiteral("unknown uTLS fingerprint: ") + detail;
    case Kind::ObfsPassword:
        return QStringLiteral("missing obfs password");
    case Kind::ObfsType:
        return QStringLiteral("unknown obfs type: ") + detail;
    case Kind::ShadowsocksPlugin:
        return QStringLiteral("plugin not found: ") + detail;
    case Kind::ShadowsocksMethod:
        return QStringLiteral("unknown method: ") + detail;
    case Kind::Transport:
        return QStringLiteral("unknown transport type: ") + detail;
    case Kind::Flow:
        return QStringLiteral("unsupported flow: ") + detail;
    case Kind::VmessSecurity:
        return QStringLiteral("vmess: unsupported security type: ") + detail;
    }
    return QString();
}

QString NodeRefusal::translated() const
{
    switch (kind) {
    case Kind::Port:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_port")));
    case Kind::RealityPublicKey:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_reality_key")));
    case Kind::RealityShortId:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_short_id")));
    case Kind::UtlsFingerprint:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_fingerprint"))).arg(detail);
    case Kind::ObfsPassword:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_obfs_password")));
    case Kind::ObfsType:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_obfs_type"))).arg(detail);
    case Kind::ShadowsocksPlugin:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_plugin"))).arg(detail);
    case Kind::ShadowsocksMethod:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_method"))).arg(detail);
    case Kind::Transport:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_transport"))).arg(detail);
    case Kind::Flow:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_flow"))).arg(detail);
    case Kind::VmessSecurity:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_method"))).arg(detail);
    }
    return QString();
}

std::optional<NodeRefusal> SingboxConfigBuilder::refusal(const NodeRecord &node)
{
    const json &raw = rawOf(node);
    if (const json *port = portValue(node, raw); port && !portNumber(*port))
        return refuse(Kind::Port);
    const std::string protocol = protocolOf(node);
    if (protocol == "vless")
        return vlessRefusal(raw);
    if (protocol == "vmess") {
        static constexpr std::string_view ciphers[]
            = {"", "auto", "none", "zero", "aes-128-cfb", "aes-128-gcm", "chacha20-poly1305"};
        const std::string cipher = text(valueOr(raw, {"scy"}, json("auto")));
        if (std::find(std::begin(ciphers), std::end(ciphers), cipher) == std::end(ciphers))
            return refuse(Kind::VmessSecurity, cipher);
        return transportRefusal(raw);
    }
    if (protocol == "trojan")
        return transportRefusal(raw);
    if (protocol == "shadowsocks" || protocol == "ss")
        return shadowsocksRefusal(raw);
    if (protocol == "hysteria2" || protocol == "hy2")
        return hysteria2Refusal(raw);
    // AnyTLS outbounds carry no transport, so only their TLS can be refused.
    if (protocol == "anytls")
        return tlsRefusal(raw, textIs(raw, "security", "reality"));
    return std::nullopt;
}

QStringList SingboxConfigBuilder::nodeTags(const NodeList &nodes)
{
    return taggedNodes(nodes, nullptr);
}

QStringList SingboxConfigBuilder::taggedNodes(const NodeList &nodes, std::vector<LeftOutNode> *leftOut)
{
    // Every fixed outbound tag, region groups included whether or not they are built, so that
    // a node keeps its tag when the build switches region groups off.
    QSet<QString> taken{QString::fromUtf8(core::kSelectorTag), QString::fromUtf8(core::kAutoGroupTag),
        QString::fromUtf8(core::kDirectTag), QString::fromUtf8(core::kBlockTag), QStringLiteral("dns-out")};
    for (const RegionGroup &region : regionGroups())
        taken.insert(QString::fromUtf8(region.tag));

    QStringList tags;
    tags.reserve(qsizetype(nodes.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (std::optional<NodeRefusal> refused = refusal(nodes[i])) {
            if (leftOut)
                leftOut->push_back({nodeTag(nodes[i], i), std::move(*refused)});
            tags.append(QString());
            continue;
        }
        const QString base = nodeTag(nodes[i], i);
        QString tag = base;
        for (int n = 2; taken.contains(tag); ++n)
            tag = base + QStringLiteral(" (%1)").arg(n);
        taken.insert(tag);
        tags.append(tag);
    }
    return tags;
}

nlohmann::ordered_json SingboxConfigBuilder::buildOutboundFromNode(const NodeRecord &node, const QString &tag)
{
    const std::string protocol = protocolOf(node);
    const json &raw = rawOf(node);
    const json *address = member(node, "address");
    const std::string server = textOr(address ? address : member(raw, "address"));
    const std::string id = textOr(member(node, "uuid") ? member(node, "uuid") : firstOf(raw, {"id", "uuid"}));

    json out = json::object();
    // A dozen members at most: one allocation instead of one per doubling.
    out.get_ref<json::object_t &>().reserve(12);
    const auto start = [&](const char *type) {
        out["type"] = type;
        out["tag"] = tag.toStdString();
        out["server"] = server;
        out["server_port"] = serverPort(node, raw);
    };

    if (protocol == "vless") {
        start("vless");
        addVless(out, raw, server, id);
    } else if (protocol == "vmess") {
        start("vmess");
        addVmess(out, node, raw, server, id);
    } else if (protocol == "trojan") {
        start("trojan");
        addTrojan(out, raw, server, id);
    } else if (protocol == "shadowsocks" || protocol == "ss") {
        start("shadowsocks");
        addShadowsocks(out, raw);
    } else if (protocol == "hysteria2" || protocol == "hy2") {
        start("hysteria2");
        addHysteria2(out, raw, server, id);
    } else if (protocol == "anytls") {
        start("anytls");
        addAnyTls(out, raw, server);
    } else if (protocol == "wireguard" || protocol == "wg") {
        start("wireguard");
        addWireguard(out, raw);
    } else {
        start("vless");
        out["uuid"] = id;
        out["domain_resolver"] = core::kDnsLocalTag;
    }
    return out;
}

std::optional<nlohmann::ordered_json> SingboxConfigBuilder::buildTransportFromRaw(const nlohmann::ordered_json &raw)
{
    const std::string network = networkOf(raw);
    json transport = json::object();
    if (network == "ws") {
        transport["type"] = "ws";
        transport["path"] = textValue(raw, {"path"}, "/");
        // An empty Host is still sent as written: the server may route on its absence.
        if (const json *host = member(raw, "host")) {
            json headers = json::object();
            headers["Host"] = host->is_array() ? textList(*host) : json(text(*host));
            transport["headers"] = std::move(headers);
        }
        return transport;
    }
    if (network == "grpc") {
        transport["type"] = "grpc";
        transport["service_name"] = textValue(raw, {"serviceName", "path"}, "");
        return transport;
    }
    if (network == "h2" || network == "http") {
        transport["type"] = "http";
        if (const json *host = member(raw, "host"))
            transport["host"] = hostList(*host);
        transport["path"] = textValue(raw, {"path"}, "/");
        return transport;
    }
    if (network == "httpupgrade") {
        transport["type"] = "httpupgrade";
        // The core's host is one name; without one it sends the server's address.
        if (const json *host = member(raw, "host"); hasText(host))
            transport["host"] = text(*host);
        transport["path"] = textValue(raw, {"path"}, "/");
        return transport;
    }
    // Plain TCP, unless a VMess record asks for the HTTP header disguise.
    if (network == "tcp" && textIs(raw, "type", "http")) {
        transport["type"] = "http";
        if (const json *host = member(raw, "host")) {
            if (host->is_array())
                transport["host"] = textList(*host);
            else if (const std::string hostText = text(*host); !hostText.empty())
                transport["host"] = json::array({hostText});
        }
        transport["path"] = textValue(raw, {"path"}, "/");
        return transport;
    }
    return std::nullopt;
}

std::vector<nlohmann::ordered_json> SingboxConfigBuilder::buildCustomRouteRules(
    const std::vector<nlohmann::ordered_json> &rules)
{
    static const QRegularExpression separators(QStringLiteral("[\\n,]"));
    std::vector<json> out;
    for (const json &rule : rules) {
        if (const json *enabled = member(rule, "enabled"); enabled && enabled->is_boolean() && !enabled->get<bool>())
            continue;
        const QString type = ruleText(rule, "type").trimmed();
        if (!isRuleKind(type))
            continue;
        json values = json::array();
        for (const QString &piece : ruleText(rule, "value").split(separators)) {
            if (const QString value = piece.trimmed(); !value.isEmpty())
                values.push_back(value.toStdString());
        }
        if (values.empty())
            continue;

        json coreRule = json::object();
        coreRule[type.toStdString()] = std::move(values);
        const json *outbound = member(rule, "outbound");
        const std::string target = outbound ? text(*outbound) : std::string("proxy");
        if (target == "block")
            coreRule["action"] = "reject";
        else if (target == "direct")
            coreRule["outbound"] = core::kDirectTag;
        else
            coreRule["outbound"] = core::kSelectorTag;
        out.push_back(std::move(coreRule));
    }
    return out;
}

ConfigDocument SingboxConfigBuilder::buildConfig(const NodeList &nodes, const ConfigInputs &inputs)
{
    const auto dataPath = [&](const char *fileName) {
        return (inputs.dataDir + inputs.pathSeparator + QLatin1String(fileName)).toStdString();
    };

    // The nodes that go in, with their unique tags in node order; the region patterns read
    // the tags as text.
    ConfigDocument result;
    const QStringList allTags = taggedNodes(nodes, &result.leftOut);
    for (const LeftOutNode &node : result.leftOut)
        appLogger().w(QStringLiteral("[SingboxConfig] node left out, the core would refuse it (%1): %2")
                          .arg(node.refusal.text(), node.name));
    std::vector<std::size_t> kept;
    std::vector<QString> tags;
    std::vector<std::string> tagTexts;
    kept.reserve(nodes.size());
    tags.reserve(nodes.size());
    tagTexts.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (allTags[qsizetype(i)].isEmpty())
            continue;
        kept.push_back(i);
        tags.push_back(allTags[qsizetype(i)]);
        tagTexts.push_back(tags.back().toStdString());
    }

    // Region groups with at least one member, in table order.
    std::vector<std::pair<const char *, std::vector<std::size_t>>> regions;
    if (inputs.showRegionGroups) {
        for (const RegionGroup &region : regionGroups()) {
            std::vector<std::size_t> members;
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (region.pattern.match(tags[i]).hasMatch())
                    members.push_back(i);
            }
            if (!members.empty())
                regions.emplace_back(region.tag, std::move(members));
        }
    }

    // The node outbounds, the bulk of a large document, go straight into the text one by one.
    std::string text;
    text.reserve(kept.size() * 640 + 4096);
    PrettyJsonWriter writer(text);
    writer.beginObject();

    json log = json::object();
    log["level"] = "warn";
    writer.member("log", log);
    json ntp = json::object();
    ntp["enabled"] = true;
    ntp["server"] = core::kNtpServer;
    ntp["server_port"] = 123;
    ntp["interval"] = "30m";
    writer.member("ntp", ntp);
    writer.member("experimental", experimentalSection(inputs, dataPath(core::kCacheFileName)));
    writer.member("dns", dnsSection(inputs.tunMode));
    writer.member("inbounds", inboundsSection(inputs));

    writer.key("outbounds");
    writer.beginArray();
    writer.beginObject();
    writer.member("type", "selector");
    writer.member("tag", core::kSelectorTag);
    writer.key("outbounds");
    writer.beginArray();
    writer.value(core::kAutoGroupTag);
    for (const auto &region : regions)
        writer.value(region.first);
    for (const std::string &tag : tagTexts)
        writer.value(tag);
    writer.endArray();
    writer.member("interrupt_exist_connections", json(true));
    writer.endObject();
    writeUrlTestGroup(writer, core::kAutoGroupTag, tagTexts, nullptr, true);
    for (const auto &[tag, members] : regions)
        writeUrlTestGroup(writer, tag, tagTexts, &members, false);
    for (std::size_t k = 0; k < kept.size(); ++k)
        writer.value(buildOutboundFromNode(nodes[kept[k]], tags[k]));
    writer.value(typedTag("direct", core::kDirectTag));
    writer.value(typedTag("block", core::kBlockTag));
    writer.endArray();

    writer.member("route", routeSection(inputs, dataPath(core::kGeoipCnFileName), dataPath(core::kGeositeCnFileName)));
    writer.endObject();
    result.text = QByteArray(text.data(), qsizetype(text.size()));
    return result;
}

} // namespace corvana
