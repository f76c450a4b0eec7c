/*
 * Parses a core configuration as JSON and walks it section by section, accepting just the member
 * names and value shapes listed here. The first mismatch throws a Refusal carrying the place in
 * the document, and checkCoreDocument turns it into a one-line verdict. Checkers work in two
 * steps: a name check on an object, then a shape check on its values, with nested objects handed
 * to their own checker. What passes is serialised from the same parsed tree that was checked. The
 * file variant wraps this in a read, and on acceptance swaps the file for the new text through a
 * sibling temporary.
 */
#include "platform/core_document_guard.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace corvana::guard {

namespace {

using json = nlohmann::ordered_json;

// Larger than any document the client writes for its node cap, and small enough to parse.
constexpr std::size_t kMaxDocumentBytes = 64u << 20;
// Bounds the recursion of checkRouteRule. Rules directly under route start at depth 0, so depth 8
// still passes and depth 9 is refused.
constexpr int kMaxRuleDepth = 8;

// Thrown by refuse() and caught in checkCoreDocument. Its own type keeps a rule violation, whose
// text goes to the caller, apart from the JSON library's exceptions, which get one fixed reason.
class Refusal : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A member name from the document as a reason may quote it: printable and short.
std::string printable(std::string_view text)
{
    // The limit of 60 counts bytes, not characters. The cast to unsigned matters where char is
    // signed: without it the bytes of non-ASCII UTF-8 text would be negative, compare below 0x20
    // and turn into question marks.
    std::string out;
    for (const char c : text.substr(0, 60))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return out;
}

// Never returns, so code after a failed test can use the value without an else branch.
[[noreturn]] void refuse(const std::string &where, const std::string &why)
{
    throw Refusal(where + ": " + why);
}

// Extends a place by a member name: "dns" and "final" give "dns.final". At the top level, where
// the place is empty, the name stands alone without a leading dot.
std::string at(const std::string &where, std::string_view key)
{
    return where.empty() ? printable(key) : where + '.' + printable(key);
}

// Extends a place by a zero-based list position, so the fourth outbound reads "outbounds[3]".
std::string at(const std::string &where, std::size_t index)
{
    return where + '[' + std::to_string(index) + ']';
}

using Names = std::initializer_list<std::string_view>;

// Exact, case-sensitive comparison; a different spelling of a listed name counts as unknown.
bool among(std::string_view name, Names names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns the reference it was given, so a caller can check and bind in one expression. The
// reference points into the parsed document and lives as long as that does.
const json &object(const json &value, const std::string &where)
{
    if (!value.is_object())
        refuse(where, "is not an object");
    return value;
}

// Checks the container only; the caller still has to check the items.
const json &array(const json &value, const std::string &where)
{
    if (!value.is_array())
        refuse(where, "is not a list");
    return value;
}

// A value the core reads as text, number or flag, or a list of those: nothing it could open.
void leaf(const json &value, const std::string &where)
{
    // Lists may be one level deep: ["h2"] passes, [["h2"]] does not. Null passes as a plain value,
    // and the content of text is not looked at.
    if (value.is_object())
        refuse(where, "is not a plain value");
    if (value.is_array()) {
        for (const json &item : value) {
            if (item.is_object() || item.is_array())
                refuse(where, "is not a list of plain values");
        }
    }
}

// The named members of an object are known; any other one is refused, with the core's
// members that read or serve files named as such.
[[noreturn]] void unknownMember(const std::string &where, const std::string &key)
{
    // The branches differ in wording only; the member is refused whichever one is taken.
    if (key == "output")
        refuse(at(where, key), "a log file is not allowed");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that also covers "external_ui_download_url".
    if (key.rfind("external_ui", 0) == 0)
        refuse(at(where, key), "serving or downloading a user interface is not allowed");
    refuse(at(where, key), "unknown member");
}

// Looks at names, not values, and does not require a listed member to be present. Pair it with
// leaves() or a nested checker, or the value of an allowed name goes unchecked.
void onlyMembers(const json &value, const std::string &where, Names allowed)
{
    // Must come first: items() also walks lists, using positions as keys, and an empty list would
    // pass for having no name to refuse.
    object(value, where);
    for (const auto &[key, member] : value.items()) {
        if (!among(key, allowed))
            unknownMember(where, key);
    }
}

// The text of the "type" member, which decides the list of members that applies. The member is
// required here, unlike in route rules, where it is optional.
std::string typeOf(const json &value, const std::string &where)
{
    const auto type = value.find("type");
    if (type == value.end() || !type->is_string())
        refuse(at(where, "type"), "missing or not text");
    return type->get<std::string>();
}

// Applies leaf() to those of the names that are present; absent ones are skipped and other members
// are left alone. It refuses no unknown name, so the name check has to be made separately.
void leaves(const json &value, const std::string &where, Names names)
{
    for (const auto &[key, member] : value.items()) {
        if (among(key, names))
            leaf(member, at(where, key));
    }
}

// The folder and separator that file paths in the document are compared against. checkCoreDocument
// strips trailing separators from the folder before building this.
struct Paths
{
    std::string runtimeDir;
    char separator;

    // Compares the text exactly, without resolving anything. With the folder /run/x and the name
    // cache.db only "/run/x/cache.db" passes; "/run/x/../x/cache.db" and the relative "cache.db"
    // are refused even if they would lead to the same file.
    void check(const json &value, const std::string &where, Names names) const
    {
        if (!value.is_string())
            refuse(where, "is not a path");
        const std::string &path = value.get_ref<const std::string &>();
        for (std::string_view name : names) {
            if (path == runtimeDir + separator + std::string(name))
                return;
        }
        refuse(where, "\"" + printable(path) + "\" is not one of the core's files in " + printable(runtimeDir));
    }
};

// Only the level can be set; "output" falls through to unknownMember, which has a reason of its
// own for it.
void checkLog(const json &log, const std::string &where)
{
    onlyMembers(log, where, {"level"});
    leaves(log, where, {"level"});
}

void checkNtp(const json &ntp, const std::string &where)
{
    onlyMembers(ntp, where, {"enabled", "server", "server_port", "interval"});
    leaves(ntp, where, {"enabled", "server", "server_port", "interval"});
}

// The control API only on the loopback address: elsewhere it would hand the core to the
// network.
void checkController(const json &value, const std::string &where)
{
    if (!value.is_string())
        refuse(where, "is not text");
    const std::string &address = value.get_ref<const std::string &>();
    const std::string prefix = "127.0.0.1:";
    if (address.rfind(prefix, 0) != 0)
        refuse(where, "the control API must listen on 127.0.0.1");
    const std::string port = address.substr(prefix.size());
    // The order protects std::stoi, which throws on empty text and on numbers too large for an
    // int. After the length and digit tests the value is at most 99999. "9090" passes, while "0"
    // and "70000" fail the range test.
    if (port.empty() || port.size() > 5
        || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stoi(port) < 1
        || std::stoi(port) > 65535)
        refuse(where, "is no port on 127.0.0.1");
}

void checkExperimental(const json &experimental, const std::string &where, const Paths &paths)
{
    onlyMembers(experimental, where, {"cache_file", "clash_api"});
    if (const auto cache = experimental.find("cache_file"); cache != experimental.end()) {
        const std::string here = at(where, "cache_file");
        onlyMembers(*cache, here, {"enabled", "path"});
        leaves(*cache, here, {"enabled"});
        // A path is required whenever cache_file is present, even if "enabled" is false.
        if (const auto path = cache->find("path"); path != cache->end())
            paths.check(*path, at(here, "path"), {"cache.db"});
        else
            // Without a path the core would use its working folder's default; still there, but
            // the client always names it.
            refuse(at(here, "path"), "missing");
    }
    if (const auto api = experimental.find("clash_api"); api != experimental.end()) {
        const std::string here = at(where, "clash_api");
        onlyMembers(*api, here, {"external_controller", "secret"});
        leaves(*api, here, {"secret"});
        // The controller address is optional; only one that is given is checked.
        if (const auto controller = api->find("external_controller"); controller != api->end())
            checkController(*controller, at(here, "external_controller"));
    }
}

void checkDns(const json &dns, const std::string &where)
{
    onlyMembers(dns, where, {"servers", "rules", "final", "strategy"});
    leaves(dns, where, {"final", "strategy"});
    if (const auto servers = dns.find("servers"); servers != dns.end()) {
        const std::string here = at(where, "servers");
        array(*servers, here);
        for (std::size_t i = 0; i < servers->size(); ++i) {
            const json &server = object((*servers)[i], at(here, i));
            const std::string type = typeOf(server, at(here, i));
            // A DNS-over-HTTPS server without TLS options (no certificate files) and the
            // fake-IP pool of TUN mode.
            if (type == "https")
                onlyMembers(server, at(here, i), {"type", "tag", "server"});
            else if (type == "fakeip")
                onlyMembers(server, at(here, i), {"type", "tag", "inet4_range", "inet6_range"});
            else
                refuse(at(at(here, i), "type"), "DNS server type \"" + printable(type) + "\" is not allowed");
            // One list serves both server types, because leaves() skips absent names and the
            // type's own list above has already refused members of the other.
            leaves(server, at(here, i), {"tag", "server", "inet4_range", "inet6_range"});
        }
    }
    if (const auto rules = dns.find("rules"); rules != dns.end()) {
        const std::string here = at(where, "rules");
        array(*rules, here);
        for (std::size_t i = 0; i < rules->size(); ++i) {
            // No separate object() call is needed for the items, since onlyMembers refuses
            // anything that is not an object.
            onlyMembers((*rules)[i], at(here, i), {"rule_set", "server", "query_type"});
            leaves((*rules)[i], at(here, i), {"rule_set", "server", "query_type"});
        }
    }
}

void checkUsers(const json &users, const std::string &where)
{
    array(users, where);
    for (std::size_t i = 0; i < users.size(); ++i) {
        onlyMembers(users[i], at(where, i), {"username", "password"});
        leaves(users[i], at(where, i), {"username", "password"});
    }
}

void checkInbounds(const json &inbounds, const std::string &where)
{
    array(inbounds, where);
    for (std::size_t i = 0; i < inbounds.size(); ++i) {
        const std::string here = at(where, i);
        const json &inbound = object(inbounds[i], here);
        const std::string type = typeOf(inbound, here);
        if (type == "tun") {
            // Shared by the name check and the shape check, as no tun member nests. A member added
            // here must therefore be a plain value or a list of plain values.
            static const Names tun = {"type", "tag", "address", "auto_route", "mtu", "strict_route", "stack", "sniff",
                "sniff_override_destination"};
            onlyMembers(inbound, here, tun);
            leaves(inbound, here, tun);
        } else if (type == "mixed") {
            onlyMembers(inbound, here, {"type", "tag", "listen", "listen_port", "users"});
            // "users" is allowed above but missing here on purpose: it holds a list of objects,
            // which leaf() would refuse, and goes through checkUsers instead.
            leaves(inbound, here, {"type", "tag", "listen", "listen_port"});
            if (const auto users = inbound.find("users"); users != inbound.end())
                checkUsers(*users, at(here, "users"));
        } else {
            refuse(at(here, "type"), "inbound type \"" + printable(type) + "\" is not allowed");
        }
    }
}

// Members that name certificate or key files are not listed, so they are refused as unknown.
// "utls" and "reality" are objects and get their own name and shape checks.
void checkTls(const json &tls, const std::string &where)
{
    onlyMembers(tls, where, {"enabled", "server_name", "insecure", "alpn", "utls", "reality"});
    leaves(tls, where, {"enabled", "server_name", "insecure", "alpn"});
    if (const auto utls = tls.find("utls"); utls != tls.end()) {
        onlyMembers(*utls, at(where, "utls"), {"enabled", "fingerprint"});
        leaves(*utls, at(where, "utls"), {"enabled", "fingerprint"});
    }
    if (const auto reality = tls.find("reality"); reality != tls.end()) {
        onlyMembers(*reality, at(where, "reality"), {"enabled", "public_key", "short_id"});
        leaves(*reality, at(where, "reality"), {"enabled", "public_key", "short_id"});
    }
}

void checkTransport(const json &transport, const std::string &where)
{
    onlyMembers(transport, where, {"type", "path", "headers", "service_name", "host"});
    leaves(transport, where, {"type", "path", "service_name", "host"});
    if (const auto headers = transport.find("headers"); headers != transport.end()) {
        // Only the exact spelling "Host" is accepted as a header; "host" is an unknown member
        // here.
        onlyMembers(*headers, at(where, "headers"), {"Host"});
        leaves(*headers, at(where, "headers"), {"Host"});
    }
}

// Picks the allowed members by outbound type. Groups and the built-in direct and block types have
// fixed lists; server types go through nodeWith, which adds the shared node members to the type's
// own.
void checkOutbound(const json &outbound, const std::string &where)
{
    object(outbound, where);
    const std::string type = typeOf(outbound, where);
    static const Names node = {"type", "tag", "server", "server_port"};
    // Checks a server outbound: extra lists the type's own plain members, and the flags say
    // whether "tls" and "transport" may appear. With a flag off, the member is refused in the loop
    // as unknown, so the later lookups matter only for types that allow it.
    const auto nodeWith = [&](Names extra, bool hasTls, bool hasTransport) {
        for (const auto &[key, member] : outbound.items()) {
            // "obfs" is let through here by name for hysteria2 alone; its content is checked in
            // that type's branch below. Another nested member would need both halves too.
            if (among(key, node) || among(key, extra) || (hasTls && key == "tls")
                || (hasTransport && key == "transport") || (type == "hysteria2" && key == "obfs"))
                continue;
            unknownMember(where, key);
        }
        leaves(outbound, where, node);
        leaves(outbound, where, extra);
        if (const auto tls = outbound.find("tls"); hasTls && tls != outbound.end())
            checkTls(*tls, at(where, "tls"));
        if (const auto transport = outbound.find("transport"); hasTransport && transport != outbound.end())
            checkTransport(*transport, at(where, "transport"));
    };

    if (type == "selector") {
        onlyMembers(outbound, where, {"type", "tag", "outbounds", "default", "interrupt_exist_connections"});
        // "outbounds" passes leaf() as a list of names. Whether those names match existing tags is
        // not checked.
        leaves(outbound, where, {"tag", "outbounds", "default", "interrupt_exist_connections"});
    } else if (type == "urltest") {
        static const Names urltest = {
            "type", "tag", "outbounds", "url", "interval", "tolerance", "idle_timeout", "interrupt_exist_connections"};
        onlyMembers(outbound, where, urltest);
        leaves(outbound, where, urltest);
    } else if (type == "direct" || type == "block") {
        onlyMembers(outbound, where, {"type", "tag"});
        leaves(outbound, where, {"tag"});
    } else if (type == "vless") {
        nodeWith({"uuid", "domain_resolver", "packet_encoding", "flow"}, true, true);
    } else if (type == "vmess") {
        nodeWith({"uuid", "alter_id", "security", "domain_resolver"}, true, true);
    } else if (type == "trojan") {
        nodeWith({"password", "domain_resolver"}, true, true);
    } else if (type == "shadowsocks") {
        // The core's two plugins are built in; neither starts a program.
        nodeWith({"method", "password", "domain_resolver", "plugin", "plugin_opts"}, false, false);
    } else if (type == "hysteria2") {
        nodeWith({"password", "domain_resolver"}, true, false);
        if (const auto obfs = outbound.find("obfs"); obfs != outbound.end()) {
            onlyMembers(*obfs, at(where, "obfs"), {"type", "password"});
            leaves(*obfs, at(where, "obfs"), {"type", "password"});
        }
    } else if (type == "anytls") {
        nodeWith({"password", "domain_resolver"}, true, false);
    } else if (type == "wireguard") {
        nodeWith(
            {"local_address", "private_key", "peer_public_key", "pre_shared_key", "reserved", "mtu"}, false, false);
    } else {
        refuse(at(where, "type"), "outbound type \"" + printable(type) + "\" is not allowed");
    }
}

// Route rules only match and pick an outbound; none of their members names a file.
void checkRouteRule(const json &rule, const std::string &where, int depth)
{
    // Tested before anything else, so the recursion ends however deep the document nests its
    // rules.
    if (depth > kMaxRuleDepth)
        refuse(where, "rules nest too deeply");
    // Matchers only: the client's own rules, the user's rule kinds and what LAN access may
    // add (sources, ports, the inbound's user). "rules" nests and is checked below.
    static const Names matches = {"ip_cidr", "ip_is_private", "source_ip_cidr", "source_ip_is_private", "ip_version",
        "domain", "domain_suffix", "domain_keyword", "process_name", "package_name", "clash_mode", "rule_set",
        "protocol", "inbound", "auth_user", "network", "port", "port_range", "source_port", "source_port_range",
        "invert", "outbound", "action", "method", "type", "mode"};
    object(rule, where);
    for (const auto &[key, member] : rule.items()) {
        if (key != "rules" && !among(key, matches))
            unknownMember(where, key);
    }
    // Covers the matchers but not "rules", whose items are objects and are checked by recursion
    // below.
    leaves(rule, where, matches);
    if (const auto action = rule.find("action"); action != rule.end()) {
        // The text test has to come first: get<std::string>() throws on a number or flag, and the
        // verdict would then call the document invalid JSON.
        if (!action->is_string() || !among(action->get<std::string>(), {"route", "reject", "sniff", "hijack-dns"}))
            refuse(at(where, "action"), "action is not allowed");
    }
    // A missing type is accepted. A value that is not text equals neither name and is refused, so
    // no separate text test is needed.
    if (const auto type = rule.find("type"); type != rule.end() && *type != "logical" && *type != "default")
        refuse(at(where, "type"), "rule type is not allowed");
    if (const auto rules = rule.find("rules"); rules != rule.end()) {
        array(*rules, at(where, "rules"));
        for (std::size_t i = 0; i < rules->size(); ++i)
            checkRouteRule((*rules)[i], at(at(where, "rules"), i), depth + 1);
    }
}

void checkRoute(const json &route, const std::string &where, const Paths &paths)
{
    onlyMembers(route, where, {"final", "auto_detect_interface", "default_domain_resolver", "rules", "rule_set"});
    leaves(route, where, {"final", "auto_detect_interface", "default_domain_resolver"});
    if (const auto rules = route.find("rules"); rules != route.end()) {
        array(*rules, at(where, "rules"));
        for (std::size_t i = 0; i < rules->size(); ++i)
            checkRouteRule((*rules)[i], at(at(where, "rules"), i), 0);
    }
    if (const auto sets = route.find("rule_set"); sets != route.end()) {
        const std::string here = at(where, "rule_set");
        array(*sets, here);
        for (std::size_t i = 0; i < sets->size(); ++i) {
            const json &set = object((*sets)[i], at(here, i));
            const std::string type = typeOf(set, at(here, i));
            // Remote sets would fail the next test as well; this one only gives a clearer reason.
            if (type == "remote")
                refuse(at(at(here, i), "type"), "remote rule sets are not allowed");
            if (type != "local")
                refuse(at(at(here, i), "type"), "rule set type \"" + printable(type) + "\" is not allowed");
            onlyMembers(set, at(here, i), {"tag", "type", "format", "path"});
            // "type" was already proven to be text by typeOf, and "path" gets the stricter
            // comparison below.
            leaves(set, at(here, i), {"tag", "format"});
            const auto path = set.find("path");
            if (path == set.end())
                refuse(at(at(here, i), "path"), "missing");
            // Either file is accepted for a set, whatever its tag says.
            paths.check(*path, at(at(here, i), "path"), {"geoip-cn.srs", "geosite-cn.srs"});
        }
    }
}

} // namespace

// Reports refusals and JSON errors through the verdict rather than by exception. accepted stays
// false until the last step, so an early return or a throw leaves a refusal.
GuardVerdict checkCoreDocument(std::string_view text, std::string_view runtimeDir, char separator)
{
    GuardVerdict verdict;
    // Measured before parsing, so that an oversized document costs no parse; exactly 64 MiB still
    // passes.
    if (text.size() > kMaxDocumentBytes) {
        verdict.reason = "the document is too large";
        return verdict;
    }
    std::string dir(runtimeDir);
    // "/run/x//" becomes "/run/x", so that joining with one separator gives the expected path. A
    // lone separator is kept.
    while (dir.size() > 1 && dir.back() == separator)
        dir.pop_back();
    // With an empty folder the expected path would become the separator plus the name, such as
    // "/cache.db", which is a file in the root.
    if (dir.empty()) {
        verdict.reason = "no runtime folder to check paths against";
        return verdict;
    }
    const Paths paths{dir, separator};
    try {
        const json document = json::parse(text.begin(), text.end());
        // All sections are optional, so an empty object is accepted. A new section needs its name
        // here and a branch in the loop below, or it would be accepted unchecked.
        onlyMembers(document, "", {"log", "ntp", "experimental", "dns", "inbounds", "outbounds", "route"});
        for (const auto &[key, value] : document.items()) {
            if (key == "log")
                checkLog(value, key);
            else if (key == "ntp")
                checkNtp(value, key);
            else if (key == "experimental")
                checkExperimental(value, key, paths);
            else if (key == "dns")
                checkDns(value, key);
            else if (key == "inbounds")
                checkInbounds(value, key);
            else if (key == "outbounds") {
                array(value, key);
                for (std::size_t i = 0; i < value.size(); ++i)
                    checkOutbound(value[i], at(key, i));
            } else if (key == "route")
                checkRoute(value, key, paths);
        }
        // Written from the tree the checks walked, with members in document order because the JSON
        // type is the ordered one. accepted is set after the dump, since dump() can throw.
        verdict.document = document.dump(2);
        verdict.accepted = true;
    } catch (const Refusal &refusal) {
        verdict.reason = refusal.what();
    } catch (const json::exception &) {
        verdict.reason = "the document is not valid JSON";
    }
    return verdict;
}

// On refusal of the content the file stays as it was. On acceptance its content becomes the
// indented text from checkCoreDocument.
GuardVerdict guardCoreDocumentFile(const std::filesystem::path &file, std::string_view runtimeDir, char separator)
{
    GuardVerdict verdict;
    std::string text;
    {
        // The block closes the input before the rename below, as Windows does not replace a file
        // that is held open this way.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            verdict.reason = "cannot read the document";
            return verdict;
        }
        std::ostringstream buffer;
        // An empty file gives empty text, which the parser then rejects as invalid JSON.
        buffer << in.rdbuf();
        text = buffer.str();
    }
    verdict = checkCoreDocument(text, runtimeDir, separator);
    if (!verdict.accepted)
        return verdict;
    // A sibling such as "core.json.checked" for "core.json". Being in the same folder keeps the
    // rename within one file system, and a failed write leaves the original untouched.
    std::filesystem::path part = file;
    part += ".checked";
    std::error_code ignored;
    // Clears what an interrupted earlier run may have left. A missing file is no error, and if
    // removal fails the write or rename below decides.
    std::filesystem::remove(part, ignored);
    bool written = false;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(verdict.document.data(), std::streamsize(verdict.document.size()));
        out.flush();
        // A failed open or write shows in the stream state here. close() can still fail
        // afterwards, so its result is added before the file counts as written.
        written = bool(out);
        out.close();
        written = written && !out.fail();
    }
    std::error_code error;
    if (written)
        std::filesystem::rename(part, file, error);
    // The verdict is turned back into a refusal although the content passed. verdict.document
    // still holds its text at this point, so callers must go by accepted and not by whether
    // document is empty.
    if (!written || error) {
        std::filesystem::remove(part, ignored);
        verdict.accepted = false;
        verdict.reason = "cannot write the checked document";
    }
    return verdict;
}

} // namespace corvana::guard
