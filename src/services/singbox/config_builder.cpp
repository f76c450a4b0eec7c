/*
 * Turns the panel's node records and the application's settings into the JSON document the
 * sing-box core starts from. buildConfig drives it: taggedNodes sorts out nodes the core would
 * refuse and gives the others unique tags, the section functions build the small parts as JSON
 * values, and the node outbounds are built and written one at a time. The refusal checks and the
 * add functions read the same record members with the same defaults, so a change on one side
 * usually needs its counterpart. Groups, routes and DNS rules refer to each other by tag, and a
 * tag must be spelled alike wherever it appears.
 */
#include "services/singbox/config_builder.h"

#include "services/singbox/pretty_json_writer.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "base/translation.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace corvana {

namespace {

using Value = json::Value;
using json::firstOf;
using json::firstText;
using json::member;
using json::presentAndNotEmpty;
using json::textEquals;
using json::textListOf;
using json::textOf;

// Lives for the whole run so that rawOf can hand out a reference to it.
const Value kEmptyObject = Value::object();

// ---- Panel values in the types the core reads ----------------------------------------------
// Panels write numbers where text belongs (a numeric server name or password), ports as text
// and flags as "1": the core refuses the whole document over one such member, so every value
// taken from a record is converted to the member's type here, with the readers of
// base/json_read: texts through textOf / firstText, flags through isTruthy, whole numbers
// through wholeNumberOf (a port of 443.5 is no port).

const Value *portValue(const NodeRecord &node, const Value &raw)
{
    // The node's own port decides alone when present; the raw record is consulted only when the
    // node has none. A bad node port is therefore refused even if the raw one is fine.
    const Value *port = member(node, "port");
    return port ? port : member(raw, "port");
}

std::optional<int> portNumber(const Value *value)
{
    // Only 1 to 65535 pass: 0, 70000 and 443.5 all give no value.
    const std::optional<long long> number = json::wholeNumberOf(value);
    if (!number || *number < 1 || *number > 65535)
        return std::nullopt;
    return int(*number);
}

// A missing rawConfig, or one that is not an object, reads as an empty object. Callers then get
// their defaults from the member readers and need no null checks.
const Value &rawOf(const NodeRecord &node)
{
    const Value *rawValue = member(node, "rawConfig");
    return rawValue && rawValue->is_object() ? *rawValue : kEmptyObject;
}

Value serverPort(const NodeRecord &node, const Value &raw)
{
    // A node without any port is not refused, so it gets 443 here.
    const Value *port = portValue(node, raw);
    if (!port)
        return 443;
    // Nodes whose port is no number never get here (usableNode); 443 keeps a direct caller safe.
    return Value(portNumber(port).value_or(443));
}

// A reality client needs uTLS (the core refuses one without): reality always has it on, with
// Chrome's fingerprint when the node names none. Plain TLS turns it on only for a named one.
Value utlsObject(const Value &raw, bool reality)
{
    Value utls = Value::object();
    // An fp that is present but empty counts as unnamed. Reality without a name gives enabled with
    // "chrome", plain TLS without one gives disabled, and plain TLS with "firefox" gives enabled
    // with "firefox".
    const bool named = presentAndNotEmpty(member(raw, "fp"));
    utls["enabled"] = reality || named;
    utls["fingerprint"] = reality && !named ? std::string("chrome") : textOf(raw, "fp", "chrome");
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
    // 42 Base64 characters carry 252 bits and 43 carry 258, so 43 is the shortest length that
    // holds 256 bits. A padded key has 44 characters and fails, as do "+" and "/".
    return key.size() == 43 && std::all_of(key.begin(), key.end(), urlSafe);
}

// Hex of at most 8 bytes; empty is allowed.
bool realityShortId(std::string_view id)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // Two digits make a byte, hence the even length and the limit of 16: "ab12" passes and "abc"
    // does not.
    return id.size() <= 16 && id.size() % 2 == 0 && std::all_of(id.begin(), id.end(), hex);
}

// The TLS members the builder writes for a uTLS-capable outbound, in the core's order of checks.
Refusal tlsRefusal(const Value &raw, bool reality)
{
    const std::string fingerprint = textOf(member(raw, "fp"));
    // An empty name skips the lookup because utlsObject supplies Chrome or leaves uTLS off.
    if (!fingerprint.empty() && !knownFingerprint(fingerprint))
        return refuse(Kind::UtlsFingerprint, fingerprint);
    // The key and short id are written only by realityObject, so without reality their content
    // does not matter.
    if (!reality)
        return std::nullopt;
    // A missing key is refused like a malformed one, since its length is not 43.
    if (!realityPublicKey(textOf(member(raw, "pbk"))))
        return refuse(Kind::RealityPublicKey);
    if (!realityShortId(textOf(member(raw, "sid"))))
        return refuse(Kind::RealityShortId);
    return std::nullopt;
}

// The keys are tried in this order, and a record with none of them is plain TCP. "type" comes last
// because VMess records also use it for the header disguise, which buildTransportFromRaw looks at
// separately.
std::string networkOf(const Value &raw)
{
    return textOf(firstOf(raw, {"net", "network", "type"}), "tcp");
}

// Networks that become a core transport or plain TCP; any other (xhttp, kcp, quic, …) has no
// transport in the core and could only dial a server that expects something else.
Refusal transportRefusal(const Value &raw)
{
    static constexpr std::string_view carried[] = {"tcp", "raw", "none", "", "ws", "grpc", "h2", "http", "httpupgrade"};
    const std::string network = networkOf(raw);
    // This list and the branches of buildTransportFromRaw belong together: a network added only
    // here would be dialled as plain TCP, and one added only there would never get past this
    // check.
    if (std::find(std::begin(carried), std::end(carried), network) == std::end(carried))
        return refuse(Kind::Transport, network);
    return std::nullopt;
}

// Decides TLS and reality for both vlessRefusal and addVless, so that what is checked is what gets
// written. The final flag test catches records that carry TLS as a flag: {"tls": true} names no
// "tls" or "reality" text but still turns TLS on.
bool vlessTls(const Value &raw, bool &reality)
{
    const std::string security = textOf(firstOf(raw, {"security", "tls", "security_type"}));
    reality = security == "reality";
    return security == "tls" || reality || json::isTruthy(raw, "tls");
}

// Reports the first problem found, in the order TLS, transport, flow. Without TLS the fingerprint
// and reality members are not looked at, because addVless then writes no tls object.
Refusal vlessRefusal(const Value &raw)
{
    bool reality = false;
    if (vlessTls(raw, reality)) {
        if (Refusal tls = tlsRefusal(raw, reality))
            return tls;
    }
    if (Refusal transport = transportRefusal(raw))
        return transport;
    // A missing or empty flow is fine, and addVless leaves the member out in that case.
    const std::string flow = textOf(member(raw, "flow"));
    if (!flow.empty() && flow != "xtls-rprx-vision")
        return refuse(Kind::Flow, flow);
    return std::nullopt;
}

Refusal shadowsocksRefusal(const Value &raw)
{
    static constexpr std::string_view methods[] = {"2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm",
        "2022-blake3-chacha20-poly1305", "none", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
        "xchacha20-ietf-poly1305", "aes-128-ctr", "aes-192-ctr", "aes-256-ctr", "aes-128-cfb", "aes-192-cfb",
        "aes-256-cfb", "rc4-md5", "chacha20-ietf", "xchacha20"};
    // The default must equal the one in addShadowsocks; otherwise a record without a method would
    // be checked against one cipher and built with another.
    const std::string method = firstText(raw, {"method", "cipher"}, "aes-256-gcm");
    if (std::find(std::begin(methods), std::end(methods), method) == std::end(methods))
        return refuse(Kind::ShadowsocksMethod, method);
    // No plugin at all is accepted; a named one has to be one of the two listed here.
    const std::string plugin = textOf(member(raw, "plugin"));
    if (!plugin.empty() && plugin != "obfs-local" && plugin != "v2ray-plugin")
        return refuse(Kind::ShadowsocksPlugin, plugin);
    return std::nullopt;
}

// Without obfs there is nothing to check. The password is tested before the type, so an unknown
// type without a password is reported as a missing password.
Refusal hysteria2Refusal(const Value &raw)
{
    const Value *obfs = member(raw, "obfs");
    if (!presentAndNotEmpty(obfs))
        return std::nullopt;
    if (textOf(firstOf(raw, {"obfs_password", "obfs-password"})).empty())
        return refuse(Kind::ObfsPassword);
    if (const std::string type = textOf(obfs); type != "salamander")
        return refuse(Kind::ObfsType, type);
    return std::nullopt;
}

// Lower-cased so that "VLESS" and "vless" take the same branch in refusal and in
// buildOutboundFromNode. A record without a protocol is treated as VLESS.
std::string protocolOf(const NodeRecord &node)
{
    const Value *protocolValue = member(node, "protocol");
    return protocolValue ? QString::fromStdString(textOf(protocolValue)).toLower().toStdString() : std::string("vless");
}

// Writes the key and short id as they stand; for nodes that come through taggedNodes, tlsRefusal
// has already checked their form.
Value realityObject(const Value &raw)
{
    Value reality = Value::object();
    reality["enabled"] = true;
    reality["public_key"] = textOf(raw, "pbk", "");
    reality["short_id"] = textOf(raw, "sid", "");
    return reality;
}

// Adds no member when there is no value, which the core reads as plain TCP.
void addTransport(Value &outbound, const Value &raw)
{
    if (auto transport = SingboxConfigBuilder::buildTransportFromRaw(raw))
        outbound["transport"] = std::move(*transport);
}

void addVless(Value &out, const Value &raw, const std::string &server, const std::string &id)
{
    out["uuid"] = id;
    // A node's server name has to be resolved before any tunnel exists. The tag must name a server
    // that dnsSection writes.
    out["domain_resolver"] = core::kDnsLocalTag;
    out["packet_encoding"] = "xudp";
    if (const Value *flow = member(raw, "flow"); presentAndNotEmpty(flow))
        out["flow"] = textOf(flow);

    bool reality = false;
    if (vlessTls(raw, reality)) {
        Value tls = Value::object();
        tls["enabled"] = true;
        // Without an sni the server address doubles as the TLS server name; the other TLS
        // protocols below end in the same fallback.
        tls["server_name"] = textOf(raw, "sni", server);
        // Two spellings of one setting: either flag alone turns off the certificate check for this
        // node.
        tls["insecure"] = json::isTruthy(raw, "allowInsecure") || json::isTruthy(raw, "skip-cert-verify");
        tls["utls"] = utlsObject(raw, reality);
        if (reality)
            tls["reality"] = realityObject(raw);
        out["tls"] = std::move(tls);
    }
    addTransport(out, raw);
}

void addVmess(Value &out, const NodeRecord &node, const Value &raw, const std::string &server, const std::string &id)
{
    out["uuid"] = id;
    // The node's own alterId wins over the raw "aid", and a value that is not a whole number
    // becomes 0 rather than falling through to the other one.
    if (const Value *alterId = member(node, "alterId"))
        out["alter_id"] = json::wholeNumberOf(alterId).value_or(0);
    else
        out["alter_id"] = json::wholeNumberOf(member(raw, "aid")).value_or(0);
    out["security"] = textOf(raw, "scy", "auto");
    out["domain_resolver"] = core::kDnsLocalTag;
    if (textEquals(raw, "tls", "tls") || textEquals(raw, "security", "tls")) {
        Value tls = Value::object();
        tls["enabled"] = true;
        // The host header text serves as server name when there is no sni, and the server address
        // comes last.
        tls["server_name"] = firstText(raw, {"sni", "host"}, server);
        out["tls"] = std::move(tls);
    }
    addTransport(out, raw);
}

void addTrojan(Value &out, const Value &raw, const std::string &server, const std::string &id)
{
    // A record without its own password uses the node's id, which buildOutboundFromNode took from
    // the uuid.
    out["password"] = textOf(raw, "password", id);
    out["domain_resolver"] = core::kDnsLocalTag;
    // Trojan runs over TLS by definition, whether or not the link named a server name.
    Value tls = Value::object();
    tls["enabled"] = true;
    tls["server_name"] = textOf(raw, "sni", server);
    tls["insecure"] = json::isTruthy(raw, "allowInsecure");
    out["tls"] = std::move(tls);
    addTransport(out, raw);
}

void addShadowsocks(Value &out, const Value &raw)
{
    // Same keys, same order and same default as in shadowsocksRefusal, so the method written is
    // the one that was checked.
    out["method"] = firstText(raw, {"method", "cipher"}, "aes-256-gcm");
    out["password"] = textOf(raw, "password", "");
    out["domain_resolver"] = core::kDnsLocalTag;
    if (const Value *plugin = member(raw, "plugin"))
        out["plugin"] = textOf(plugin);
    if (const Value *options = member(raw, "plugin_opts"))
        out["plugin_opts"] = textOf(options);
}

void addHysteria2(Value &out, const Value &raw, const std::string &server, const std::string &id)
{
    // Tries "password", then "auth", then the node's id.
    out["password"] = firstText(raw, {"password", "auth"}, id);
    out["domain_resolver"] = core::kDnsLocalTag;
    // The same test as in hysteria2Refusal: the obfs object is written exactly for the records
    // whose type and password were checked there.
    if (presentAndNotEmpty(member(raw, "obfs"))) {
        Value obfs = Value::object();
        obfs["type"] = textOf(raw, "obfs");
        obfs["password"] = firstText(raw, {"obfs_password", "obfs-password"}, "");
        out["obfs"] = std::move(obfs);
    }
    // Hysteria2 runs over QUIC, which has TLS built in, so this object is written whatever the
    // record says about security.
    Value tls = Value::object();
    tls["enabled"] = true;
    tls["server_name"] = textOf(raw, "sni", server);
    tls["insecure"] = json::isTruthy(raw, "insecure") || json::isTruthy(raw, "skip-cert-verify");
    out["tls"] = std::move(tls);
}

void addAnyTls(Value &out, const Value &raw, const std::string &server)
{
    out["password"] = textOf(raw, "password", "");
    out["domain_resolver"] = core::kDnsLocalTag;
    Value tls = Value::object();
    tls["enabled"] = true;
    tls["server_name"] = textOf(raw, "sni", server);
    tls["insecure"] = json::isTruthy(raw, "insecure");
    tls["alpn"] = Value::array({"h2", "http/1.1"});
    // The reality decision repeats the one in SingboxConfigBuilder::refusal; if they differed, a
    // reality key could be written unchecked.
    const bool reality = textEquals(raw, "security", "reality");
    tls["utls"] = utlsObject(raw, reality);
    if (reality)
        tls["reality"] = realityObject(raw);
    out["tls"] = std::move(tls);
    // No transport: the core's AnyTLS outbound has no such member and refuses the whole
    // document when it meets one, so a ws or grpc AnyTLS node would stop every connect.
}

void addWireguard(Value &out, const Value &raw)
{
    const Value *localAddress = firstOf(raw, {"local-address", "address"});
    // The address member goes out as a list in either case: textListOf brings the record's value
    // into that form, and a record without one gets a single default address.
    out["local_address"] = localAddress ? textListOf(*localAddress) : Value::array({"10.0.0.2/32"});
    out["private_key"] = firstText(raw, {"private-key", "privateKey"}, "");
    out["peer_public_key"] = firstText(raw, {"public-key", "publicKey", "peer-public-key"}, "");
    out["pre_shared_key"] = firstText(raw, {"pre-shared-key", "presharedKey"}, "");
    if (const Value *reserved = member(raw, "reserved"))
        out["reserved"] = *reserved;
    // A missing mtu and one that is not a whole number both become 1280.
    out["mtu"] = json::wholeNumberOf(member(raw, "mtu")).value_or(1280);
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
    // Null stands for every tag. Otherwise the numbers are positions in the list of kept tags, not
    // in the panel's node list, which may be longer.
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
    // The group changes its member only for a clear gain in milliseconds. With a current delay of
    // 200, a member at 100 does not take over because 100 + 150 is above 200; with a current delay
    // of 300 it does.
    writer.member("tolerance", Value(150));
    writer.member("idle_timeout", "30m");
    writer.member("interrupt_exist_connections", Value(interruptExisting));
    writer.endObject();
}

Value typedTag(const char *type, const char *tag)
{
    Value object = Value::object();
    object["type"] = type;
    object["tag"] = tag;
    return object;
}

// One condition and the outbound it leads to. The outbound must be a tag that buildConfig writes,
// because the core does not start with a rule that points at an unknown one.
Value routeRule(const char *key, Value value, const char *outbound)
{
    Value rule = Value::object();
    rule[key] = std::move(value);
    rule["outbound"] = outbound;
    return rule;
}

// "local" makes the core read the compiled list from disk instead of downloading it, so the file
// has to be in the data directory when the core starts.
Value localRuleSet(const char *tag, const std::string &path)
{
    Value ruleSet = Value::object();
    ruleSet["tag"] = tag;
    ruleSet["type"] = "local";
    ruleSet["format"] = "binary";
    ruleSet["path"] = path;
    return ruleSet;
}

// The type text becomes a member name in the core's rule, so only names on this list may pass. Any
// other text would be an unknown member, over which the core refuses the whole document.
bool isRuleKind(const QString &type)
{
    static const QStringList kinds
        = {QStringLiteral("domain"), QStringLiteral("domain_suffix"), QStringLiteral("domain_keyword"),
            QStringLiteral("ip_cidr"), QStringLiteral("process_name"), QStringLiteral("package_name")};
    return kinds.contains(type);
}

Value experimentalSection(const ConfigInputs &inputs, const std::string &cachePath)
{
    Value cacheFile = Value::object();
    cacheFile["enabled"] = true;
    cacheFile["path"] = cachePath;
    Value clashApi = Value::object();
    // Bound to loopback, so only this machine can reach the control API. Port and secret have to
    // match the endpoint that SingboxClashApi is given, or its calls fail.
    clashApi["external_controller"] = "127.0.0.1:" + std::to_string(inputs.controllerPort);
    if (!inputs.secret.isEmpty())
        clashApi["secret"] = inputs.secret.toStdString();
    Value experimental = Value::object();
    experimental["cache_file"] = std::move(cacheFile);
    experimental["clash_api"] = std::move(clashApi);
    return experimental;
}

// Rules are tried in order. The geosite rule comes first, so names on that list get real
// addresses, and in TUN mode only the other A queries are answered from the fake range. What no
// rule matches goes to the final server.
Value dnsSection(bool tun)
{
    Value servers = Value::array();
    Value dnsLocal = Value::object();
    dnsLocal["type"] = "https";
    dnsLocal["tag"] = core::kDnsLocalTag;
    dnsLocal["server"] = core::kDohResolverIp;
    servers.push_back(std::move(dnsLocal));
    Value rules = Value::array();
    Value cnRule = Value::object();
    cnRule["rule_set"] = core::kGeositeCnTag;
    cnRule["server"] = core::kDnsLocalTag;
    rules.push_back(std::move(cnRule));
    if (tun) {
        Value fakeIp = Value::object();
        fakeIp["type"] = "fakeip";
        fakeIp["tag"] = core::kDnsFakeIpTag;
        // Must stay equal to the range routeSection sends to the selector, or connections to these
        // made-up addresses would miss their rule.
        fakeIp["inet4_range"] = "198.18.0.0/15";
        servers.push_back(std::move(fakeIp));
        Value fakeIpRule = Value::object();
        fakeIpRule["query_type"] = Value::array({"A"});
        fakeIpRule["server"] = core::kDnsFakeIpTag;
        rules.push_back(std::move(fakeIpRule));
    }
    Value dns = Value::object();
    dns["servers"] = std::move(servers);
    dns["rules"] = std::move(rules);
    dns["final"] = core::kDnsLocalTag;
    dns["strategy"] = "ipv4_only";
    return dns;
}

// Other machines get an inbound only with an account to ask for.
bool lanInbound(const ConfigInputs &inputs)
{
    // Asked by both inboundsSection and routeSection, so the network inbound and the rule that
    // keeps it off private addresses appear together or not at all. The account is tested for
    // presence before its fields are read.
    return inputs.allowLan && inputs.lanUser && !inputs.lanUser->username.isEmpty()
        && !inputs.lanUser->password.isEmpty();
}

Value inboundsSection(const ConfigInputs &inputs)
{
    Value inbounds = Value::array();
    if (inputs.tunMode) {
        Value tunIn = typedTag("tun", core::kTunInboundTag);
        tunIn["address"] = Value::array({"172.19.0.1/30"});
        tunIn["auto_route"] = true;
        tunIn["mtu"] = 1500;
        tunIn["strict_route"] = false;
        tunIn["stack"] = "mixed";
        // Sniffing is off on the inbound because routeSection does it with a rule action instead.
        tunIn["sniff"] = false;
        tunIn["sniff_override_destination"] = false;
        inbounds.push_back(std::move(tunIn));
    }
    Value mixedIn = typedTag("mixed", core::kMixedInboundTag);
    mixedIn["listen"] = "127.0.0.1";
    mixedIn["listen_port"] = inputs.mixedPort;
    inbounds.push_back(std::move(mixedIn));
    if (lanInbound(inputs)) {
        // Anyone on the network (a café, a hotel) can reach this port: it asks for the
        // install's own account. The local inbound stays open to this machine only, because
        // the desktop's proxy setting cannot carry a password.
        Value lanIn = typedTag("mixed", core::kLanInboundTag);
        lanIn["listen"] = "0.0.0.0";
        lanIn["listen_port"] = inputs.lanPort;
        Value user = Value::object();
        user["username"] = inputs.lanUser->username.toStdString();
        user["password"] = inputs.lanUser->password.toStdString();
        lanIn["users"] = Value::array({std::move(user)});
        inbounds.push_back(std::move(lanIn));
    }
    return inbounds;
}

Value routeSection(const ConfigInputs &inputs, const std::string &geoipPath, const std::string &geositePath)
{
    // The core walks the rules from the top and stops at the first that settles the connection, so
    // the order in which they are appended is part of their meaning.
    Value rules = Value::array();
    if (inputs.tunMode) {
        // Has to come before the DNS rule: that one matches on the protocol, which the core knows
        // only after sniffing.
        Value sniff = Value::object();
        sniff["action"] = "sniff";
        rules.push_back(std::move(sniff));
        Value hijackDns = Value::object();
        hijackDns["protocol"] = "dns";
        hijackDns["action"] = "hijack-dns";
        rules.push_back(std::move(hijackDns));
        rules.push_back(routeRule("ip_cidr", Value::array({"198.18.0.0/15"}), core::kSelectorTag));
    }
    if (lanInbound(inputs)) {
        // Ahead of the private-address rule: a host on the network must not reach this
        // machine's local services, the other networks it is on (a VPN, a cloud's metadata
        // address) or the unspecified address through us. ip_is_private covers loopback,
        // private, link-local, multicast and unspecified addresses.
        Value lanPrivate = Value::object();
        lanPrivate["inbound"] = Value::array({core::kLanInboundTag});
        lanPrivate["ip_is_private"] = true;
        lanPrivate["action"] = "reject";
        rules.push_back(std::move(lanPrivate));
    }
    // Stands ahead of the custom rules, so a user rule cannot send private addresses through the
    // proxy.
    rules.push_back(routeRule("ip_is_private", true, core::kDirectTag));
    // The user's rules come before the mode rule and the built-in lists. A custom "direct"
    // therefore holds even in global mode and overrides a list entry.
    for (Value &rule : SingboxConfigBuilder::buildCustomRouteRules(inputs.customRules))
        rules.push_back(std::move(rule));
    // In global mode this rule takes everything that is left, so the two lists below never apply.
    // In other modes it matches nothing: listed names and addresses go direct, and the rest falls
    // to the final outbound.
    rules.push_back(routeRule("clash_mode", "global", core::kSelectorTag));
    rules.push_back(routeRule("rule_set", core::kGeositeCnTag, core::kDirectTag));
    rules.push_back(routeRule("rule_set", core::kGeoipCnTag, core::kDirectTag));

    Value route = Value::object();
    route["final"] = core::kSelectorTag;
    // With a TUN default route the core's own connections would be led back into the tunnel.
    // Binding them to the detected physical interface prevents that loop.
    if (inputs.tunMode)
        route["auto_detect_interface"] = true;
    route["default_domain_resolver"] = core::kDnsLocalTag;
    route["rules"] = std::move(rules);
    route["rule_set"]
        = Value::array({localRuleSet(core::kGeoipCnTag, geoipPath), localRuleSet(core::kGeositeCnTag, geositePath)});
    return route;
}

} // namespace

const std::vector<SingboxConfigBuilder::RegionGroup> &SingboxConfigBuilder::regionGroups()
{
    // Built on the first call and kept for the run, so the patterns are compiled once. The table
    // order is the order in which the groups appear in the selector.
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
            // A pattern may match anywhere in a tag and ignores case, so "hk 01" and "香港 01" both
            // fall into the first group.
            QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
            re.optimize();
            list.push_back({tag, std::move(re)});
        }
        return list;
    }();
    return groups;
}

// Uses the trimmed name, or a made-up tag when it is missing or blank: a VLESS node with address
// "host" at index 3 becomes "VLESS-host-3". The index is the position in the full list, which
// keeps unnamed nodes with the same address apart.
QString SingboxConfigBuilder::nodeTag(const NodeRecord &node, std::size_t index)
{
    if (const Value *name = member(node, "name")) {
        const QString trimmed = QString::fromStdString(textOf(name)).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const Value *protocol = member(node, "protocol");
    const QString kind = protocol ? QString::fromStdString(textOf(protocol)).toUpper() : QStringLiteral("PROXY");
    const QString address = QString::fromStdString(textOf(member(node, "address"))).trimmed();
    return kind + QLatin1Char('-') + address + QLatin1Char('-') + QString::number(index);
}

// Fixed English wording for the log; translated() gives the wording for the user. The switch has
// no default branch, so a compiler can warn when a new kind is added without a text here.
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

// QT_TR_NOOP leaves the literal unchanged and only marks the key for Qt's translation tools. Kinds
// that carry a detail fill it into the %1 of the translated text.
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
    // Shares the message of an unknown Shadowsocks method; the cipher name arrives as the detail.
    case Kind::VmessSecurity:
        return trKey(QStringLiteral(QT_TR_NOOP("nodes.refused_method"))).arg(detail);
    }
    return QString();
}

// Gives the first reason why the core would not take this node, or no value when it may go in.
// Each protocol is checked only for what its add function writes.
std::optional<NodeRefusal> SingboxConfigBuilder::refusal(const NodeRecord &node)
{
    const Value &raw = rawOf(node);
    // Applies to every protocol and comes first. A missing port passes because serverPort fills it
    // in.
    if (const Value *port = portValue(node, raw); port && !portNumber(port))
        return refuse(Kind::Port);
    const std::string protocol = protocolOf(node);
    if (protocol == "vless")
        return vlessRefusal(raw);
    if (protocol == "vmess") {
        static constexpr std::string_view ciphers[]
            = {"", "auto", "none", "zero", "aes-128-cfb", "aes-128-gcm", "chacha20-poly1305"};
        const std::string cipher = textOf(raw, "scy", "auto");
        if (std::find(std::begin(ciphers), std::end(ciphers), cipher) == std::end(ciphers))
            return refuse(Kind::VmessSecurity, cipher);
        // addVmess writes neither uTLS nor reality, so after the cipher only the transport is left
        // to check. The same holds for Trojan below.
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
        return tlsRefusal(raw, textEquals(raw, "security", "reality"));
    // WireGuard and protocols not named above go in once their port is accepted.
    return std::nullopt;
}

// Runs the same naming as buildConfig, so a tag looked up here is the one the running core knows,
// as long as the node list is the same.
QStringList SingboxConfigBuilder::nodeTags(const NodeList &nodes)
{
    return taggedNodes(nodes, nullptr);
}

// The result has one entry per node at the same index, so callers can go from node to tag by
// position. Refused nodes are also listed in leftOut when the caller passes one.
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
            // An empty text holds the refused node's place. Its name is not marked as taken, so a
            // later node of the same name gets it without a number.
            tags.append(QString());
            continue;
        }
        const QString base = nodeTag(nodes[i], i);
        QString tag = base;
        // Counts up until the tag is free: two nodes called "Tokyo" become "Tokyo" and "Tokyo
        // (2)", and a third one really named "Tokyo (2)" becomes "Tokyo (2) (2)". The core refuses
        // a document with duplicate tags.
        for (int n = 2; taken.contains(tag); ++n)
            tag = base + QStringLiteral(" (%1)").arg(n);
        taken.insert(tag);
        tags.append(tag);
    }
    return tags;
}

// Builds one outbound and does no checking of its own; buildConfig passes only nodes that refusal
// let through, with a tag from taggedNodes.
nlohmann::ordered_json SingboxConfigBuilder::buildOutboundFromNode(const NodeRecord &node, const QString &tag)
{
    const std::string protocol = protocolOf(node);
    const Value &raw = rawOf(node);
    const Value *address = member(node, "address");
    // As with the port, the node's own members come first and the raw record fills the gaps.
    const std::string server = textOf(address ? address : member(raw, "address"));
    const std::string id = textOf(member(node, "uuid") ? member(node, "uuid") : firstOf(raw, {"id", "uuid"}));

    Value out = Value::object();
    // A dozen members at most: one allocation instead of one per doubling.
    out.get_ref<Value::object_t &>().reserve(12);
    // Writes the four members that every protocol shares. It runs before the add function so that
    // they lead the object, whose members keep their order of insertion.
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
        // Any other protocol name gets a bare VLESS outbound, without TLS or transport.
        start("vless");
        out["uuid"] = id;
        out["domain_resolver"] = core::kDnsLocalTag;
    }
    return out;
}

std::optional<nlohmann::ordered_json> SingboxConfigBuilder::buildTransportFromRaw(const nlohmann::ordered_json &raw)
{
    const std::string network = networkOf(raw);
    Value transport = Value::object();
    if (network == "ws") {
        transport["type"] = "ws";
        transport["path"] = textOf(raw, "path", "/");
        // An empty Host is still sent as written: the server may route on its absence.
        if (const Value *host = member(raw, "host")) {
            Value headers = Value::object();
            // A list of hosts stays a list and a single one is written as text.
            headers["Host"] = host->is_array() ? textListOf(*host) : Value(textOf(host));
            transport["headers"] = std::move(headers);
        }
        return transport;
    }
    if (network == "grpc") {
        transport["type"] = "grpc";
        // Some records put the service name in "path", so that is the second choice.
        transport["service_name"] = firstText(raw, {"serviceName", "path"}, "");
        return transport;
    }
    if (network == "h2" || network == "http") {
        transport["type"] = "http";
        // The HTTP transport takes its host as a list of texts, also when the record has one.
        if (const Value *host = member(raw, "host"))
            transport["host"] = textListOf(*host);
        transport["path"] = textOf(raw, "path", "/");
        return transport;
    }
    if (network == "httpupgrade") {
        transport["type"] = "httpupgrade";
        // The core's host is one name; without one it sends the server's address.
        if (const Value *host = member(raw, "host"); presentAndNotEmpty(host))
            transport["host"] = textOf(host);
        transport["path"] = textOf(raw, "path", "/");
        return transport;
    }
    // Plain TCP, unless a VMess record asks for the HTTP header disguise.
    if (network == "tcp" && textEquals(raw, "type", "http")) {
        // Reached when the network is "tcp" and "type" asks for "http". A record with only "type":
        // "http" has already taken the HTTP branch above, because networkOf falls back to that
        // key. An empty host text is left out here.
        transport["type"] = "http";
        if (const Value *host = member(raw, "host")) {
            if (host->is_array())
                transport["host"] = textListOf(*host);
            else if (const std::string hostText = textOf(host); !hostText.empty())
                transport["host"] = Value::array({hostText});
        }
        transport["path"] = textOf(raw, "path", "/");
        return transport;
    }
    // The names "tcp", "raw", "none" and the empty one end here and mean plain TCP. Networks the
    // core cannot carry were already held back by transportRefusal.
    return std::nullopt;
}

// Translates the user's rules into core rules and keeps their order, which decides between
// overlapping ones. A rule that cannot be used is dropped without an error, so one bad entry does
// not cost the user the connection.
std::vector<nlohmann::ordered_json> SingboxConfigBuilder::buildCustomRouteRules(
    const std::vector<nlohmann::ordered_json> &rules)
{
    static const QRegularExpression separators(QStringLiteral("[\\n,]"));
    std::vector<Value> out;
    for (const Value &rule : rules) {
        if (json::isFalse(member(rule, "enabled")))
            continue;
        const QString type = json::qtext(rule, "type").trimmed();
        if (!isRuleKind(type))
            continue;
        Value values = Value::array();
        // Values may be separated by commas or line breaks, and blank pieces are dropped: "one,
        // two" followed by an empty line gives the two values "one" and "two".
        for (const QString &piece : json::qtext(rule, "value").split(separators)) {
            if (const QString value = piece.trimmed(); !value.isEmpty())
                values.push_back(value.toStdString());
        }
        // With no value left the rule would have no condition to match on.
        if (values.empty())
            continue;

        Value coreRule = Value::object();
        coreRule[type.toStdString()] = std::move(values);
        const Value *outbound = member(rule, "outbound");
        // A rule without a target goes through the proxy. "block" becomes a reject action instead
        // of an outbound, "direct" names the direct outbound, and every other text leads to the
        // selector.
        const std::string target = outbound ? textOf(outbound) : std::string("proxy");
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

// Writes the whole document in one pass. Tags and region groups have to be settled before the
// first outbound is written, because the selector at the top of the list already names them all.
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
        appLogger().w(log_tag::kSingboxConfig
            + QStringLiteral("node left out, the core would refuse it (%1): %2").arg(node.refusal.text(), node.name));
    // These three lists run in parallel, and kept leads back to the node. If node 1 of 0, 1 and 2
    // is refused, kept is {0, 2} and tags[1] belongs to node 2.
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
            // Each group is tested on its own, so a tag that fits two patterns is in both groups
            // and one that fits none is only in the automatic group and the selector.
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (region.pattern.match(tags[i]).hasMatch())
                    members.push_back(i);
            }
            // A group without members is dropped here, before the selector is written, so the
            // selector never names a group that does not exist.
            if (!members.empty())
                regions.emplace_back(region.tag, std::move(members));
        }
    }

    // The node outbounds, the bulk of a large document, go straight into the text one by one.
    std::string text;
    // An estimate that saves repeated growing, not a limit: 100 nodes reserve 68096 bytes, and a
    // longer document simply grows the string.
    text.reserve(kept.size() * 640 + 4096);
    // The writer appends to text, so text must outlive it and is complete only after the last
    // endObject.
    PrettyJsonWriter writer(text);
    writer.beginObject();

    Value log = Value::object();
    log["level"] = "warn";
    writer.member("log", log);
    Value ntp = Value::object();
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
    // The automatic group comes first because the core's selector starts with its first member
    // when it has no remembered choice.
    writer.value(core::kAutoGroupTag);
    for (const auto &region : regions)
        writer.value(region.first);
    for (const std::string &tag : tagTexts)
        writer.value(tag);
    writer.endArray();
    writer.member("interrupt_exist_connections", Value(true));
    writer.endObject();
    // The automatic group covers all kept nodes and cuts existing connections when it changes its
    // member; the region groups below leave them open.
    writeUrlTestGroup(writer, core::kAutoGroupTag, tagTexts, nullptr, true);
    for (const auto &[tag, members] : regions)
        writeUrlTestGroup(writer, tag, tagTexts, &members, false);
    // Each outbound is built, written and released before the next one, so a long node list is
    // never held as JSON values all at once.
    for (std::size_t k = 0; k < kept.size(); ++k)
        writer.value(buildOutboundFromNode(nodes[kept[k]], tags[k]));
    // The fixed outbounds that rules can name. taggedNodes reserves both tags, so no node can take
    // them.
    writer.value(typedTag("direct", core::kDirectTag));
    writer.value(typedTag("block", core::kBlockTag));
    writer.endArray();

    writer.member("route", routeSection(inputs, dataPath(core::kGeoipCnFileName), dataPath(core::kGeositeCnFileName)));
    writer.endObject();
    result.text = QByteArray(text.data(), qsizetype(text.size()));
    return result;
}

} // namespace corvana
