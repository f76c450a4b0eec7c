/*
 * Holds the table of field names and value kinds that a configuration document may use, and walks
 * a parsed JSON document against it. One shared table object is built on first use; its schemas
 * refer to each other by address, so rules can nest inside rules. The walk starts from a schema,
 * looks up each field by name, checks the value by its kind and descends into objects and lists.
 * Where an object carries a "type", that value selects the schema for the rest of it. The first
 * problem found ends the walk and comes back as one line holding the path and a message in the
 * wording of Go's JSON decoder; no value means that nothing was objected to.
 */
#include "config_schema.h"

#include <initializer_list>

namespace standin {

namespace {

using K = Kind;

Member str(std::string_view name)
{
    return {name, K::String};
}
Member boolean(std::string_view name)
{
    return {name, K::Bool};
}
Member integer(std::string_view name)
{
    return {name, K::Int};
}
// An integer from 0 to 65535. checkMember tests the range, which it does not do for integer().
Member port(std::string_view name)
{
    return {name, K::Port};
}
// Takes a single string as well as an array of strings, so "alpn": "h2" and "alpn": ["h2"] both
// pass.
Member list(std::string_view name)
{
    return {name, K::Listable};
}
// For values whose shape is not checked here: the name is accepted and the content passes whatever
// it is.
Member any(std::string_view name)
{
    return {name, K::Any};
}
// Keeps the address of the schema, not its contents. The schema may therefore still be empty at
// this call, but it must stay at the same address for as long as the member is used.
Member object(std::string_view name, const Schema &schema)
{
    return {name, K::Object, &schema};
}
Member objects(std::string_view name, const Schema &schema)
{
    return {name, K::ObjectList, &schema};
}
// The third field stays null because the schema is not known yet; checkTyped picks it from the
// table by the object's "type".
Member typed(std::string_view name, const TypeTable &types)
{
    return {name, K::Typed, nullptr, &types};
}
// Like typed(), but for a list whose items each choose their own schema, so one list can mix
// types.
Member typedList(std::string_view name, const TypeTable &types)
{
    return {name, K::TypedList, nullptr, &types};
}

using Group = std::vector<Member>;

// Copies the groups one after another into one flat member list. Because it copies, a group must
// be complete before it is passed in; members added to it later do not reach the result. If a name
// came in twice, Schema::find would return the first entry.
Schema join(std::initializer_list<Group> groups)
{
    Schema schema;
    for (const auto &group : groups)
        schema.members.insert(schema.members.end(), group.begin(), group.end());
    return schema;
}

// Every member family of the document, in one place so that nested and recursive schemas
// (logical rules hold rules) can point at each other.
struct Tables
{
    // The members below hold pointers to one another once the constructor has run. A copy of a
    // Tables would still point into the object it was copied from, so the one instance is handed
    // out by reference.
    Schema domainResolver, dial, server, listen, inboundCommon, users;
    Schema tlsUtls, tlsReality, tlsEch, tls, multiplexBrutal, multiplex, hysteria2Obfs, wireguardPeer;
    Schema transportHttp, transportWs, transportQuic, transportGrpc, transportHttpUpgrade;
    // The text in braces is the noun used in messages, as in "missing transport type" or "unknown
    // transport type: x".
    TypeTable transport{"transport"};

    Schema inboundMixed, inboundSocks, inboundHttp, inboundTun;
    TypeTable inbound{"inbound"};

    Schema outboundDirect, outboundBlock, outboundSelector, outboundUrltest, outboundSocks, outboundHttp,
        outboundShadowsocks, outboundVmess, outboundVless, outboundTrojan, outboundHysteria2, outboundHysteria,
        outboundAnytls, outboundTuic, outboundWireguard;
    TypeTable outbound{"outbound"};

    Schema dnsLegacy, dnsLocal, dnsHosts, dnsPlain, dnsTls, dnsHttps, dnsDhcp, dnsFakeip, dnsTailscale, dnsResolved,
        dnsFakeipOptions;
    TypeTable dnsServer{"dns server"};

    Schema routeRule, routeLogical, dnsRule, dnsLogical, headlessRule, headlessLogical;
    // Route and headless rules share the noun "rule", so only the path in a message tells them
    // apart.
    TypeTable routeRuleTypes{"rule"}, dnsRuleTypes{"dns rule"}, headlessRuleTypes{"rule"};

    Schema ruleSetInline, ruleSetLocal, ruleSetRemote;
    TypeTable ruleSet{"rule-set"};

    Schema log, ntp, cacheFile, clashApi, experimental, dns, route, document;

    Tables();
};

// Order matters wherever a schema's .members is read: dial, server, listen and inboundCommon have
// to be filled before the schemas that copy them. Passing a schema or table to object(), typed()
// or their list forms has no such need, since only its address is taken.
Tables::Tables()
{
    domainResolver = join(
        {{str("server"), str("strategy"), boolean("disable_cache"), integer("rewrite_ttl"), str("client_subnet")}});
    // domain_resolver is written out as a Member because no helper builds StringOrObject: a plain
    // string passes as it is, an object is checked against domainResolver.
    dial = join({{str("detour"), str("bind_interface"), str("inet4_bind_address"), str("inet6_bind_address"),
        boolean("bind_address_no_port"), any("routing_mark"), boolean("reuse_addr"), str("netns"),
        str("connect_timeout"), boolean("tcp_fast_open"), boolean("tcp_multi_path"), boolean("disable_tcp_keep_alive"),
        str("tcp_keep_alive"), str("tcp_keep_alive_interval"), boolean("udp_fragment"),
        {"domain_resolver", K::StringOrObject, &domainResolver}, str("network_strategy"), list("network_type"),
        list("fallback_network_type"), str("fallback_delay"), str("domain_strategy")}});
    server = join({{str("server"), port("server_port")}});
    listen
        = join({{str("listen"), port("listen_port"), str("bind_interface"), any("routing_mark"), boolean("reuse_addr"),
            str("netns"), boolean("tcp_fast_open"), boolean("tcp_multi_path"), boolean("disable_tcp_keep_alive"),
            str("tcp_keep_alive"), str("tcp_keep_alive_interval"), boolean("udp_fragment"), str("udp_timeout")}});
    // Inbound options the real core still accepts although they moved to route rule actions.
    inboundCommon
        = join({{str("type"), str("tag"), str("detour"), boolean("sniff"), boolean("sniff_override_destination"),
            str("sniff_timeout"), str("domain_strategy"), boolean("udp_disable_domain_unmapping")}});
    users = join({{str("username"), str("password")}});

    tlsUtls = join({{boolean("enabled"), str("fingerprint")}});
    tlsReality = join({{boolean("enabled"), str("public_key"), str("short_id")}});
    tlsEch = join({{boolean("enabled"), list("config"), str("config_path"), str("query_server_name"),
        boolean("pq_signature_schemes_enabled"), boolean("dynamic_record_sizing_disabled")}});
    // The "enabled" flags here and in the nested blocks do not switch checking off: a block with
    // "enabled": false is still refused for an unknown field or a wrong kind.
    tls = join({{boolean("enabled"), str("engine"), boolean("disable_sni"), str("server_name"), boolean("insecure"),
        list("alpn"), str("min_version"), str("max_version"), list("cipher_suites"), list("curve_preferences"),
        list("certificate"), str("certificate_path"), list("certificate_public_key_sha256"), list("client_certificate"),
        str("client_certificate_path"), list("client_key"), str("client_key_path"), boolean("fragment"),
        str("fragment_fallback_delay"), boolean("record_fragment"), boolean("kernel_tx"), boolean("kernel_rx"),
        str("handshake_timeout"), object("ech", tlsEch), object("utls", tlsUtls), object("reality", tlsReality)}});
    multiplexBrutal = join({{boolean("enabled"), integer("up_mbps"), integer("down_mbps")}});
    multiplex = join({{boolean("enabled"), str("protocol"), integer("max_connections"), integer("min_streams"),
        integer("max_streams"), boolean("padding"), object("brutal", multiplexBrutal)}});
    hysteria2Obfs = join({{str("type"), str("password")}});
    wireguardPeer = join({{str("server"), port("server_port"), str("public_key"), str("pre_shared_key"),
        list("allowed_ips"), any("reserved")}});

    transportHttp = join({{str("type"), list("host"), str("path"), str("method"), any("headers"), str("idle_timeout"),
        str("ping_timeout")}});
    transportWs
        = join({{str("type"), str("path"), any("headers"), integer("max_early_data"), str("early_data_header_name")}});
    // Lists "type" although nothing else is allowed. checkTyped passes on the whole object
    // including "type", so a schema chosen by type must name that field itself or it would be
    // refused as unknown.
    transportQuic = join({{str("type")}});
    transportGrpc = join({{str("type"), str("service_name"), str("idle_timeout"), str("ping_timeout"),
        boolean("permit_without_stream")}});
    transportHttpUpgrade = join({{str("type"), str("host"), str("path"), any("headers")}});
    // No untyped schema is set, so a transport object without a type is an error. The same holds
    // for inbounds, outbounds and rule sets.
    transport.byType = {{"http", &transportHttp}, {"ws", &transportWs}, {"quic", &transportQuic},
        {"grpc", &transportGrpc}, {"httpupgrade", &transportHttpUpgrade}};

    inboundMixed
        = join({inboundCommon.members, listen.members, {objects("users", users), boolean("set_system_proxy")}});
    inboundSocks = join({inboundCommon.members, listen.members, {objects("users", users)}});
    // "tls" is taken unchecked on an http inbound; the tls schema above is applied only where
    // tlsMember or object("tls", tls) is used.
    inboundHttp = join(
        {inboundCommon.members, listen.members, {objects("users", users), any("tls"), boolean("set_system_proxy")}});
    // Leaves out listen.members, so "listen" or "listen_port" on a tun inbound is an unknown
    // field. That is also why udp_timeout is listed again here.
    inboundTun = join({inboundCommon.members,
        {str("interface_name"), list("address"), integer("mtu"), boolean("gso"), boolean("auto_route"),
            integer("iproute2_table_index"), integer("iproute2_rule_index"), boolean("auto_redirect"),
            any("auto_redirect_input_mark"), any("auto_redirect_output_mark"), any("auto_redirect_reset_mark"),
            integer("auto_redirect_nfqueue"), boolean("exclude_mptcp"), list("loopback_address"),
            boolean("strict_route"), list("route_address"), list("route_exclude_address"), list("route_address_set"),
            list("route_exclude_address_set"), boolean("endpoint_independent_nat"), str("udp_timeout"), str("stack"),
            list("include_interface"), list("exclude_interface"), any("include_uid"), list("include_uid_range"),
            any("exclude_uid"), list("exclude_uid_range"), any("include_android_user"), list("include_package"),
            list("exclude_package"), list("include_mac_address"), list("exclude_mac_address"), any("platform"),
            list("inet4_address"), list("inet6_address"), list("inet4_route_address"), list("inet6_route_address"),
            list("inet4_route_exclude_address"), list("inet6_route_exclude_address")}});
    inbound.byType = {{"mixed", &inboundMixed}, {"socks", &inboundSocks}, {"http", &inboundHttp}, {"tun", &inboundTun}};

    // Nearly every typed entry below begins with these two fields. The one-member groups after it
    // exist so that join() can append them like any other group.
    const Group head{str("type"), str("tag")};
    const Group tlsMember{object("tls", tls)};
    const Group transportMember{typed("transport", transport)};
    const Group multiplexMember{object("multiplex", multiplex)};
    outboundDirect = join({head, dial.members, {str("override_address"), port("override_port")}});
    outboundBlock = join({head});
    // Groups take no dial or server fields, so a "detour" on a selector is refused. Only the kinds
    // are checked here, not whether "default" or the listed tags name existing outbounds.
    outboundSelector = join({head, {list("outbounds"), str("default"), boolean("interrupt_exist_connections")}});
    outboundUrltest = join({head,
        {list("outbounds"), str("url"), str("interval"), integer("tolerance"), str("idle_timeout"),
            boolean("interrupt_exist_connections")}});
    outboundSocks = join({head, server.members, dial.members,
        {str("version"), str("username"), str("password"), str("network"), any("udp_over_tcp")}});
    outboundHttp = join({head, server.members, dial.members,
        {str("username"), str("password"), str("path"), any("headers")}, tlsMember});
    outboundShadowsocks = join({head, server.members, dial.members,
        {str("method"), str("password"), str("plugin"), str("plugin_opts"), str("network"), any("udp_over_tcp")},
        multiplexMember});
    outboundVmess = join({head, server.members, dial.members,
        {str("uuid"), str("security"), integer("alter_id"), boolean("global_padding"), boolean("authenticated_length"),
            str("network"), str("packet_encoding")},
        tlsMember, multiplexMember, transportMember});
    outboundVless
        = join({head, server.members, dial.members, {str("uuid"), str("flow"), str("network"), str("packet_encoding")},
            tlsMember, multiplexMember, transportMember});
    outboundTrojan = join({head, server.members, dial.members, {str("password"), str("network")}, tlsMember,
        multiplexMember, transportMember});
    outboundHysteria2 = join({head, server.members, dial.members,
        {list("server_ports"), str("hop_interval"), integer("up_mbps"), integer("down_mbps"),
            object("obfs", hysteria2Obfs), str("password"), str("network"), boolean("brutal_debug")},
        tlsMember});
    // "obfs" is a plain string for this type, while hysteria2 expects an object under the same
    // name. A block moved from one type to the other fails on that field.
    outboundHysteria = join({head, server.members, dial.members,
        {list("server_ports"), str("hop_interval"), str("up"), integer("up_mbps"), str("down"), integer("down_mbps"),
            str("obfs"), any("auth"), str("auth_str"), integer("recv_window_conn"), integer("recv_window"),
            boolean("disable_mtu_discovery"), str("network")},
        tlsMember});
    outboundAnytls = join({head, server.members, dial.members,
        {str("password"), str("idle_session_check_interval"), str("idle_session_timeout"), integer("min_idle_session")},
        tlsMember});
    outboundTuic = join({head, server.members, dial.members,
        {str("uuid"), str("password"), str("congestion_control"), str("udp_relay_mode"), boolean("udp_over_stream"),
            boolean("zero_rtt_handshake"), str("heartbeat"), str("network")},
        tlsMember});
    outboundWireguard = join({head, server.members, dial.members,
        {boolean("system_interface"), boolean("gso"), str("interface_name"), list("local_address"), str("private_key"),
            objects("peers", wireguardPeer), str("peer_public_key"), str("pre_shared_key"), any("reserved"),
            integer("workers"), integer("mtu"), str("network")}});
    // The keys are matched exactly against "type", and the values point at members of this object.
    // A new outbound type needs both its schema filled above and an entry here; without the entry
    // it is reported as an unknown outbound type.
    outbound.byType = {{"direct", &outboundDirect}, {"block", &outboundBlock}, {"selector", &outboundSelector},
        {"urltest", &outboundUrltest}, {"socks", &outboundSocks}, {"http", &outboundHttp},
        {"shadowsocks", &outboundShadowsocks}, {"vmess", &outboundVmess}, {"vless", &outboundVless},
        {"trojan", &outboundTrojan}, {"hysteria2", &outboundHysteria2}, {"hysteria", &outboundHysteria},
        {"anytls", &outboundAnytls}, {"tuic", &outboundTuic}, {"wireguard", &outboundWireguard}};

    // Has no "type" member and does not start from head, because it describes servers given by
    // "address" alone.
    dnsLegacy = join({{str("tag"), str("address"), str("address_resolver"), str("address_strategy"), str("strategy"),
        str("detour"), str("client_subnet")}});
    dnsLocal = join({head, dial.members});
    dnsHosts = join({head, {list("path"), any("predefined")}});
    dnsPlain = join({head, server.members, dial.members});
    dnsTls = join({head, server.members, dial.members, tlsMember});
    dnsHttps = join({head, server.members, dial.members, {str("path"), any("headers")}, tlsMember});
    dnsDhcp = join({head, dial.members, {str("interface")}});
    dnsFakeip = join({head, {str("inet4_range"), str("inet6_range")}});
    dnsTailscale = join({head, {str("endpoint"), boolean("accept_default_resolvers")}});
    dnsResolved = join({head, {str("service"), boolean("accept_default_resolvers")}});
    // Types with the same fields share a schema: tcp and udp use dnsPlain, tls and quic use
    // dnsTls, https and h3 use dnsHttps. A field added to one of these is accepted for both types.
    dnsServer.byType = {{"local", &dnsLocal}, {"hosts", &dnsHosts}, {"tcp", &dnsPlain}, {"udp", &dnsPlain},
        {"tls", &dnsTls}, {"quic", &dnsTls}, {"https", &dnsHttps}, {"h3", &dnsHttps}, {"dhcp", &dnsDhcp},
        {"fakeip", &dnsFakeip}, {"tailscale", &dnsTailscale}, {"resolved", &dnsResolved}};
    // With this set, a server object without a type is checked as the address form instead of
    // failing with "missing dns server type".
    dnsServer.untyped = &dnsLegacy;
    dnsFakeipOptions = join({{boolean("enabled"), str("inet4_range"), str("inet6_range")}});

    // Conditions shared by route, DNS and rule-set rules.
    const Group headlessMatch{list("query_type"), list("network"), list("domain"), list("domain_suffix"),
        list("domain_keyword"), list("domain_regex"), list("source_ip_cidr"), list("ip_cidr"), any("source_port"),
        list("source_port_range"), any("port"), list("port_range"), list("process_name"), list("process_path"),
        list("process_path_regex"), list("package_name"), list("network_type"), boolean("network_is_expensive"),
        boolean("network_is_constrained"), list("wifi_ssid"), list("wifi_bssid"), any("network_interface_address"),
        list("default_interface_address"), boolean("invert")};
    // Conditions for route and DNS rules only. Headless rules do not get this group, so "inbound"
    // or "clash_mode" inside a rule-set rule is an unknown field.
    const Group ruleMatch{list("inbound"), integer("ip_version"), list("auth_user"), list("protocol"), list("client"),
        list("geosite"), list("source_geoip"), list("geoip"), boolean("source_ip_is_private"), boolean("ip_is_private"),
        list("user"), any("user_id"), str("clash_mode"), any("interface_address"), list("preferred_by"),
        list("rule_set"), boolean("rule_set_ip_cidr_match_source"), boolean("rule_set_ipcidr_match_source")};
    // One group covers the options of every route action. Nothing here ties an option to the value
    // of "action", so {"action": "reject", "sniffer": ["dns"]} passes this check.
    const Group routeAction{str("action"), str("outbound"), str("override_address"), port("override_port"),
        str("network_strategy"), list("fallback_network_type"), str("fallback_delay"),
        boolean("udp_disable_domain_unmapping"), boolean("udp_connect"), str("udp_timeout"), boolean("tls_fragment"),
        str("tls_fragment_fallback_delay"), boolean("tls_record_fragment"), str("method"), boolean("no_drop"),
        list("sniffer"), str("timeout"), str("server"), str("strategy"), boolean("disable_cache"),
        integer("rewrite_ttl"), str("client_subnet")};
    const Group dnsAction{str("action"), str("server"), str("strategy"), boolean("disable_cache"),
        integer("rewrite_ttl"), str("client_subnet"), str("method"), boolean("no_drop"), str("rcode"), any("answer"),
        any("ns"), any("extra")};

    routeRule = join({{str("type")}, headlessMatch, ruleMatch, routeAction});
    // "rules" points back at the table that will contain this schema, which is what lets logical
    // rules nest to any depth. A logical rule has no match conditions of its own apart from
    // "invert": a "domain" beside "mode" is refused and belongs in one of the nested rules.
    routeLogical
        = join({{str("type"), str("mode"), typedList("rules", routeRuleTypes), boolean("invert")}, routeAction});
    routeRuleTypes.byType = {{"default", &routeRule}, {"logical", &routeLogical}};
    // A rule without "type" is a default rule, so the common short form {"domain": "a.example",
    // "outbound": "x"} is checked against routeRule.
    routeRuleTypes.untyped = &routeRule;

    // Here "outbound" is a match condition and may be a string or a list, while in a route rule it
    // comes from routeAction and must be one string.
    dnsRule = join({{str("type")}, headlessMatch, ruleMatch,
        {boolean("ip_accept_any"), boolean("rule_set_ip_cidr_accept_empty"), list("outbound")}, dnsAction});
    dnsLogical = join({{str("type"), str("mode"), typedList("rules", dnsRuleTypes), boolean("invert")}, dnsAction});
    dnsRuleTypes.byType = {{"default", &dnsRule}, {"logical", &dnsLogical}};
    dnsRuleTypes.untyped = &dnsRule;

    // Match conditions only: an "action" or "outbound" in a headless rule is refused.
    headlessRule = join({{str("type")}, headlessMatch});
    headlessLogical = join({{str("type"), str("mode"), typedList("rules", headlessRuleTypes), boolean("invert")}});
    headlessRuleTypes.byType = {{"default", &headlessRule}, {"logical", &headlessLogical}};
    headlessRuleTypes.untyped = &headlessRule;

    // Only the inline form carries its rules in the document and has them checked along with it.
    // The local and remote forms name a file or URL, and the schema looks no further than those
    // strings.
    ruleSetInline = join({head, {typedList("rules", headlessRuleTypes)}});
    ruleSetLocal = join({head, {str("format"), str("path")}});
    ruleSetRemote = join({head, {str("format"), str("url"), str("download_detour"), str("update_interval")}});
    ruleSet.byType = {{"inline", &ruleSetInline}, {"local", &ruleSetLocal}, {"remote", &ruleSetRemote}};

    log = join({{boolean("disabled"), str("level"), str("output"), boolean("timestamp")}});
    ntp = join({{boolean("enabled"), str("server"), port("server_port"), str("interval")}, dial.members});
    cacheFile = join({{boolean("enabled"), str("path"), str("cache_id"), boolean("store_fakeip"), boolean("store_rdrc"),
        str("rdrc_timeout"), boolean("store_dns")}});
    clashApi = join({{str("external_controller"), str("external_ui"), str("external_ui_download_url"),
        str("external_ui_download_detour"), str("secret"), str("default_mode"), list("access_control_allow_origin"),
        boolean("access_control_allow_private_network"), boolean("store_mode"), boolean("store_selected"),
        boolean("store_fakeip"), str("cache_file"), str("cache_id")}});
    experimental
        = join({{object("cache_file", cacheFile), object("clash_api", clashApi), any("v2ray_api"), any("debug")}});
    dns = join({{typedList("servers", dnsServer), typedList("rules", dnsRuleTypes), str("final"), str("strategy"),
        boolean("disable_cache"), boolean("disable_expire"), boolean("independent_cache"), integer("cache_capacity"),
        boolean("reverse_mapping"), str("client_subnet"), object("fakeip", dnsFakeipOptions)}});
    // default_domain_resolver has the same two shapes as domain_resolver in the dial fields and
    // shares its schema.
    route = join({{typedList("rules", routeRuleTypes), typedList("rule_set", ruleSet), str("final"),
        boolean("auto_detect_interface"), boolean("override_android_vpn"), str("default_interface"),
        any("default_mark"), {"default_domain_resolver", K::StringOrObject, &domainResolver},
        str("default_network_strategy"), list("default_network_type"), list("default_fallback_network_type"),
        str("default_fallback_delay"), any("geoip"), any("geosite"), boolean("find_process")}});
    // The root of the walk; a top-level name that is not listed here is an error. "endpoints",
    // "services" and "certificate" may appear, but their contents are not examined.
    document = join({{str("$schema"), object("log", log), object("dns", dns), object("ntp", ntp), any("certificate"),
        any("endpoints"), typedList("inbounds", inbound), typedList("outbounds", outbound), object("route", route),
        any("services"), object("experimental", experimental)}});
}

// A function-local static is built on the first call, with initialization that is thread-safe in
// C++11 and later, and stays in place until exit. The pointers between the tables depend on that
// fixed address.
const Tables &tables()
{
    static const Tables instance;
    return instance;
}

// Names a JSON value the way Go's decoder does in its errors. A fraction is shown with its value,
// so 1.5 becomes "number 1.5", while an integer falls through to plain "number".
std::string jsonKind(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::array:
        return "array";
    case Json::value_t::object:
        return "object";
    case Json::value_t::number_float:
        return "number " + value.dump();
    default:
        return "number";
    }
}

// The expected type as messages name it. Kinds that accept more than one shape get a single name:
// a Listable reads "[]string" although a lone string is fine, and StringOrObject reads "object".
std::string goType(const Member &member)
{
    switch (member.kind) {
    case K::String:
        return "string";
    case K::Bool:
        return "bool";
    case K::Int:
        return "int";
    case K::Port:
        return "uint16";
    case K::Listable:
        return "[]string";
    case K::ObjectList:
    case K::TypedList:
        return "[]object";
    default:
        return "object";
    }
}

// For example, {"log": {"level": 3}} gives "log.level: json: cannot unmarshal number into Go value
// of type string".
std::string mismatch(const std::string &path, const Json &value, const Member &member)
{
    return path + ": json: cannot unmarshal " + jsonKind(value) + " into Go value of type " + goType(member);
}

// Overload for paths, unrelated to the join() that builds schemas. An empty path means the
// document root, so a top-level field reads "log" rather than ".log".
std::string join(const std::string &path, std::string_view name)
{
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

// Chooses the schema from the object's "type", then checks the whole object against it. An object
// {"type": "foo"} at the head of the outbounds gives "outbounds[0]: unknown outbound type: foo",
// and its other fields are not looked at.
std::optional<std::string> checkTyped(const Json &value, const TypeTable &types, const std::string &path)
{
    if (!value.is_object())
        return path + ": json: cannot unmarshal " + jsonKind(value) + " into Go value of type object";
    const auto typeIt = value.find("type");
    const Schema *schema = nullptr;
    // An empty type string counts as absent: both take the table's untyped schema, or fail if it
    // has none.
    if (typeIt == value.end() || (typeIt->is_string() && typeIt->get_ref<const std::string &>().empty())) {
        schema = types.untyped;
        if (!schema)
            return path + ": missing " + std::string(types.noun) + " type";
    } else if (!typeIt->is_string()) {
        return join(path, "type") + ": json: cannot unmarshal " + jsonKind(*typeIt) + " into Go value of type string";
    } else {
        const auto found = types.byType.find(typeIt->get_ref<const std::string &>());
        if (found == types.byType.end())
            return path + ": unknown " + std::string(types.noun) + " type: " + typeIt->get<std::string>();
        schema = found->second;
    }
    // The selected schema sees "type" again as an ordinary field. This call also closes the
    // recursion, whose depth follows the nesting of the document.
    return checkAgainstSchema(value, *schema, path);
}

std::optional<std::string> checkMember(const Json &value, const Member &member, const std::string &path)
{
    // Null passes for every kind, as Go's decoder leaves a field unset on null. Code that reads
    // the document later must therefore expect null where the schema names a string or an object.
    if (value.is_null())
        return std::nullopt;
    switch (member.kind) {
    case K::String:
        if (!value.is_string())
            return mismatch(path, value, member);
        break;
    case K::Bool:
        if (!value.is_boolean())
            return mismatch(path, value, member);
        break;
    case K::Int:
        // True for signed and unsigned integers but not for floats, so 1.0 is refused as well as
        // 1.5. No range is applied.
        if (!value.is_number_integer())
            return mismatch(path, value, member);
        break;
    // Two range tests are needed: an unsigned value too large for long long changes when
    // converted, so unsigned numbers are also compared in their own type. A listen_port of 70000
    // in the first inbound gives "inbounds[0].listen_port: json: cannot unmarshal number 70000
    // into Go value of type uint16". Zero is accepted.
    case K::Port:
        if (!value.is_number_integer())
            return mismatch(path, value, member);
        // A number out of range is named with its value, as Go's decoder names an overflow.
        if (value.get<long long>() < 0 || value.get<long long>() > 65535
            || (value.is_number_unsigned() && value.get<unsigned long long>() > 65535))
            return path + ": json: cannot unmarshal number " + value.dump() + " into Go value of type uint16";
        break;
    case K::Listable:
        if (value.is_array()) {
            // Elements are tested directly and not through checkMember, so the allowance for null
            // does not extend to them. An empty array passes.
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!value[i].is_string())
                    return path + "[" + std::to_string(i) + "]: json: cannot unmarshal " + jsonKind(value[i])
                        + " into Go value of type string";
            }
        } else if (!value.is_string()) {
            return mismatch(path, value, member);
        }
        break;
    case K::Object:
        if (!value.is_object())
            return mismatch(path, value, member);
        return checkAgainstSchema(value, *member.schema, path);
    case K::StringOrObject:
        if (value.is_string())
            break;
        if (!value.is_object())
            return mismatch(path, value, member);
        return checkAgainstSchema(value, *member.schema, path);
    case K::ObjectList:
    case K::TypedList: {
        // Like the real core's listable options, one object stands for a list of one.
        const Json items = value.is_array() ? value : Json::array({value});
        // Items are numbered even when a lone object was wrapped, so an error inside "rules":
        // {...} of the route is reported under "route.rules[0]". A scalar is wrapped too and then
        // fails the object test under that same index.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string itemPath = path + "[" + std::to_string(i) + "]";
            if (member.kind == K::TypedList) {
                if (auto error = checkTyped(items[i], *member.types, itemPath))
                    return error;
            } else {
                // checkAgainstSchema iterates whatever it is given without testing for an object,
                // so the test has to happen before the call. checkTyped makes its own, which is
                // why the branch above has none.
                if (!items[i].is_object())
                    return itemPath + ": json: cannot unmarshal " + jsonKind(items[i])
                        + " into Go value of type object";
                if (auto error = checkAgainstSchema(items[i], *member.schema, itemPath))
                    return error;
            }
        }
        break;
    }
    case K::Typed:
        return checkTyped(value, *member.types, path);
    case K::Any:
        break;
    }
    return std::nullopt;
}

} // namespace

// Exact, case-sensitive match by linear search. The result points into members, so it is valid
// only while that vector is left unchanged; null means the name is not allowed.
const Member *Schema::find(std::string_view name) const
{
    for (const auto &member : members) {
        if (member.name == name)
            return &member;
    }
    return nullptr;
}

const Schema &documentSchema()
{
    return tables().document;
}

// Entry point for checking a single rule-set rule apart from a whole document, with the same table
// that inline rule sets use. The path is only a prefix for messages, so the caller decides how the
// rule is named in them.
std::optional<std::string> checkHeadlessRule(const Json &rule, const std::string &path)
{
    return checkTyped(rule, tables().headlessRuleTypes, path);
}

// Looks only at the fields that are present: a missing field is not reported, and an empty object
// passes. Whether a required value exists has to be checked elsewhere. The value must already be
// known to be an object.
std::optional<std::string> checkAgainstSchema(const Json &value, const Schema &schema, const std::string &path)
{
    for (const auto &[name, member] : value.items()) {
        const std::string memberPath = join(path, name);
        const Member *known = schema.find(name);
        // The name appears both in the path and in quotes: a misspelt "levle" under log gives
        // log.levle: json: unknown field "levle". It is refused even if its value is null, since
        // the lookup comes before checkMember.
        if (!known)
            return memberPath + ": json: unknown field \"" + name + "\"";
        if (auto error = checkMember(member, *known, memberPath))
            return error;
    }
    return std::nullopt;
}

} // namespace standin
