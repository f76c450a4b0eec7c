#include "config_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace standin {

namespace {

// Thrown by the reference checks; carries the whole one-line reason.
struct Rejection
{
    std::string reason;
};

// A missing key, a value that isn't a string and an object that is really some other JSON type all
// give an empty string, since find on a non-object returns end(). Callers therefore treat empty as
// "not set".
std::string textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Listable members hold one string or a list of them.
std::vector<std::string> listOf(const Json &object, const char *key)
{
    // Items that aren't strings are dropped silently, so ["a", 5, "b"] gives a and b. A missing
    // key gives an empty list.
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it == object.end())
        return out;
    if (it->is_string())
        out.push_back(it->get<std::string>());
    else if (it->is_array())
        for (const auto &item : *it)
            if (item.is_string())
                out.push_back(item.get<std::string>());
    return out;
}

// Object lists accept a single object for a list of one.
Json itemsOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // An explicit null counts as an absent list. Without this test it would be wrapped below as a
    // list holding one null.
    if (it == object.end() || it->is_null())
        return Json::array();
    return it->is_array() ? *it : Json::array({*it});
}

bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past a shorter one. The lambda takes unsigned char since std::tolower is undefined for
    // negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// Turns the parser's byte position into a row and column, both counted from 1. For the text "{",
// newline, space, "x" the parser reports byte 4, so offset is 3: the newline moves to row 2,
// column 1, the space to column 2, and the message names row 2, column 2 and 'x'.
std::string syntaxError(const std::string &text, std::size_t byte)
{
    // nlohmann counts the offending byte from 1.
    const std::size_t offset = byte > 0 ? byte - 1 : 0;
    // Truncated input lands here: the parser counts its attempt to read past the end, so the
    // offset equals the text size. An empty file takes the same way, with offset 0 and size 0.
    if (offset >= text.size())
        return "unexpected end of JSON input";
    int row = 1;
    int column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++row;
            column = 1;
        } else {
            ++column;
        }
    }
    const unsigned char c = static_cast<unsigned char>(text[offset]);
    std::string shown;
    if (c == '\n')
        shown = "\\n";
    else if (c < 0x20 || c >= 0x7f)
        shown = "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + std::string(1, "0123456789abcdef"[c & 15]);
    else
        shown = std::string(1, char(c));
    return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": invalid character '" + shown + "'";
}

// ---- Outbound constructors ------------------------------------------------------------------

bool isEnabled(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return false;
    const auto enabled = it->find("enabled");
    return enabled != it->end() && enabled->is_boolean() && enabled->get<bool>();
}

// The client hellos the real core's uTLS knows; empty is Chrome's.
bool knownFingerprint(const std::string &name)
{
    static const std::set<std::string> known{
        "", "chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random", "randomized"};
    return known.contains(name);
}

std::string hexByte(unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[c >> 4], digits[c & 15]};
}

// Go's base64.RawURLEncoding: the error names the offset of the first byte it cannot take.
std::optional<std::string> decodeRawUrlBase64(const std::string &text, std::size_t &decodedLength)
{
    std::size_t symbols = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n')
            continue; // skipped, as Go's decoder does
        if (!(std::isalnum(c) || c == '-' || c == '_'))
            return "illegal base64 data at input byte " + std::to_string(i);
        ++symbols;
    }
    if (symbols % 4 == 1)
        return "illegal base64 data at input byte " + std::to_string(text.size() - 1);
    decodedLength = symbols * 6 / 8;
    return std::nullopt;
}

// Go's hex.Decode into the 8-byte short id: a bad digit first, then an odd length. (An id
// longer than 16 digits overruns the real core's buffer; the stand-in words it as a refusal.)
std::optional<std::string> shortIdError(const std::string &id)
{
    for (std::size_t i = 0; i < id.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (!std::isxdigit(c)) {
            const std::string shown = c >= 0x20 && c < 0x7f ? " '" + std::string(1, char(c)) + "'" : std::string();
            return "decode short_id: encoding/hex: invalid byte: U+00" + hexByte(c) + shown;
        }
    }
    if (id.size() % 2 == 1)
        return "decode short_id: encoding/hex: odd length hex string";
    if (id.size() > 16)
        return std::string("invalid short_id");
    return std::nullopt;
}

// The TLS client of an outbound, as the real core builds it at check time.
std::optional<std::string> tlsRefusal(const Json &outbound)
{
    if (!isEnabled(outbound, "tls"))
        return std::nullopt;
    const Json &tls = outbound.at("tls");
    const bool reality = isEnabled(tls, "reality");
    const bool utls = isEnabled(tls, "utls");
    if (reality && !utls)
        return std::string("uTLS is required by reality client");
    if (utls) {
        const std::string fingerprint = textOf(tls.at("utls"), "fingerprint");
        if (!knownFingerprint(fingerprint))
            return "unknown uTLS fingerprint: " + fingerprint;
    }
    if (reality) {
        const Json &options = tls.at("reality");
        std::size_t keyLength = 0;
        if (auto error = decodeRawUrlBase64(textOf(options, "public_key"), keyLength))
            return "decode public_key: " + *error;
        if (keyLength != 32)
            return std::string("invalid public_key");
        if (auto error = shortIdError(textOf(options, "short_id")))
            return error;
    }
    return std::nullopt;
}

std::optional<std::string> outboundRefusal(const std::string &type, const Json &outbound)
{
    if (type == "hysteria2") {
        if (!isEnabled(outbound, "tls"))
            return std::string("TLS required");
    }
    if (type == "vless" || type == "vmess" || type == "trojan" || type == "hysteria2" || type == "anytls"
        || type == "http") {
        if (auto reason = tlsRefusal(outbound))
            return reason;
    }
    if (type == "hysteria2") {
        if (const auto obfs = outbound.find("obfs"); obfs != outbound.end() && obfs->is_object()) {
            if (textOf(*obfs, "password").empty())
                return std::string("missing obfs password");
            if (const std::string kind = textOf(*obfs, "type"); kind != "salamander")
                return "unknown obfs type: " + kind;
        }
    } else if (type == "shadowsocks") {
        static const std::set<std::string> methods{"2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm",
            "2022-blake3-chacha20-poly1305", "none", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm",
            "chacha20-ietf-poly1305", "xchacha20-ietf-poly1305", "aes-128-ctr", "aes-192-ctr", "aes-256-ctr",
            "aes-128-cfb", "aes-192-cfb", "aes-256-cfb", "rc4-md5", "chacha20-ietf", "xchacha20"};
        if (const std::string method = textOf(outbound, "method"); !methods.contains(method))
            return "unknown method: " + method;
        const std::string plugin = textOf(outbound, "plugin");
        if (!plugin.empty() && plugin != "obfs-local" && plugin != "v2ray-plugin")
            return "plugin not found: " + plugin;
    } else if (type == "vmess") {
        static const std::set<std::string> ciphers{
            "", "auto", "none", "zero", "aes-128-cfb", "aes-128-gcm", "chacha20-poly1305"};
        if (const std::string security = textOf(outbound, "security"); !ciphers.contains(security))
            return "vmess: unsupported security type: " + security;
    } else if (type == "vless") {
        if (const std::string flow = textOf(outbound, "flow"); !flow.empty() && flow != "xtls-rprx-vision")
            return "unsupported flow: " + flow;
    }
    return std::nullopt;
}

class ReferenceCheck
{
public:
    explicit ReferenceCheck(const Json &document)
        : m_document(document)
    { }

    CoreConfig run(const std::string &decodePrefix)
    {
        collectTags(decodePrefix);
        createOutbounds();
        checkOutbounds();
        checkDns();
        checkRoute();
        CoreConfig config;
        readListeners(config);
        readController(config);
        config.outbounds = m_outbounds;
        return config;
    }

private:
    void collectTags(const std::string &decodePrefix)
    {
        // Entries without a tag are skipped, so any number of them can stand side by side. The
        // insert does both jobs: its second result is false when the tag was there already.
        auto remember = [&](std::set<std::string> &seen, const std::string &tag, const std::string &what) {
            if (tag.empty())
                return;
            if (!seen.insert(tag).second)
                throw Rejection{decodePrefix + "duplicate " + what + " tag: " + tag};
        };
        // Kept local, unlike the other sets, because inbound tags are only tested for duplicates
        // and not looked up by the later checks.
        std::set<std::string> inbounds;
        for (const auto &inbound : itemsOf(m_document, "inbounds"))
            remember(inbounds, textOf(inbound, "tag"), "inbound");
        for (const auto &outbound : itemsOf(m_document, "outbounds")) {
            remember(m_outboundTags, textOf(outbound, "tag"), "outbound/endpoint");
            OutboundInfo info;
            info.tag = textOf(outbound, "tag");
            info.type = textOf(outbound, "type");
            info.server = textOf(outbound, "server");
            if (const auto it = outbound.find("server_port"); it != outbound.end() && it->is_number_integer())
                info.serverPort = it->get<int>();
            info.members = listOf(outbound, "outbounds");
            info.defaultMember = textOf(outbound, "default");
            // Pushed for untagged outbounds too, so that positions here match those in the
            // document; checkOutbounds pairs the two by index.
            m_outbounds.push_back(std::move(info));
        }
        for (const auto &endpoint : itemsOf(m_document, "endpoints")) {
            // Endpoints share the set with outbounds. An endpoint and an outbound can't have the
            // same tag, and a detour or a group member may name either.
            if (endpoint.is_object())
                remember(m_outboundTags, textOf(endpoint, "tag"), "outbound/endpoint");
        }
        const Json dns = m_document.value("dns", Json::object());
        for (const auto &server : itemsOf(dns, "servers"))
            remember(m_dnsTags, textOf(server, "tag"), "dns server");
        const Json route = m_document.value("route", Json::object());
        for (const auto &ruleSet : itemsOf(route, "rule_set"))
            remember(m_ruleSetTags, textOf(ruleSet, "tag"), "rule-set");
    }

    // What the real core's outbound constructors refuse, outbound by outbound in document
    // order and, inside one, in the order they look.
    void createOutbounds() const
    {
        const Json outbounds = itemsOf(m_document, "outbounds");
        for (std::size_t i = 0; i < outbounds.size(); ++i) {
            const Json &outbound = outbounds[i];
            const OutboundInfo &info = m_outbounds[i];
            const std::string prefix = "create service: initialize outbound[" + std::to_string(i) + "]: ";
            if ((info.type == "selector" || info.type == "urltest") && info.members.empty())
                throw Rejection{prefix + "missing tags"};
            if (auto reason = outboundRefusal(info.type, outbound))
                throw Rejection{prefix + *reason};
        }
    }

    // An empty tag means the option isn't set and passes, which lets callers hand over textOf
    // results directly.
    void requireOutbound(const std::string &tag, const std::string &owner) const
    {
        if (!tag.empty() && !m_outboundTags.contains(tag))
            throw Rejection{"start service: dependency[" + tag + "] not found for " + owner};
    }

    void requireResolver(const Json &object, const char *key, const std::string &owner) const
    {
        const auto it = object.find(key);
        if (it == object.end())
            return;
        // A resolver is written either as the plain tag of a DNS server or as an object whose
        // "server" member holds that tag.
        const std::string server = it->is_string() ? it->get<std::string>() : textOf(*it, "server");
        if (!server.empty() && !m_dnsTags.contains(server))
            throw Rejection{"start service: initialize " + owner + ": dns server not found: " + server};
    }

    void checkOutbounds() const
    {
        const Json outbounds = itemsOf(m_document, "outbounds");
        for (std::size_t i = 0; i < outbounds.size(); ++i) {
            const Json &outbound = outbounds[i];
            const OutboundInfo &info = m_outbounds[i];
            const std::string owner = "outbound[" + (info.tag.empty() ? std::to_string(i) : info.tag) + "]";
            for (const auto &member : info.members)
                requireOutbound(member, owner);
            if (!info.defaultMember.empty()
                && std::find(info.members.begin(), info.members.end(), info.defaultMember) == info.members.end())
                throw Rejection{
                    "start service: initialize " + owner + ": default outbound not found: " + info.defaultMember};
            requireOutbound(textOf(outbound, "detour"), owner);
            requireResolver(outbound, "domain_resolver", owner);
        }
    }

    void checkRuleSets(const Json &rule, const std::string &owner) const
    {
        for (const auto &tag : listOf(rule, "rule_set")) {
            if (!m_ruleSetTags.contains(tag))
                throw Rejection{owner + ": rule-set not found: " + tag};
        }
        // Rules can hold further rules, so this descends through them. The owner is passed on
        // unchanged, which means a bad tag deep inside is reported under the index of the
        // top-level rule.
        for (const auto &nested : itemsOf(rule, "rules"))
            checkRuleSets(nested, owner);
    }

    void checkDns() const
    {
        const Json dns = m_document.value("dns", Json::object());
        for (const auto &server : itemsOf(dns, "servers")) {
            const std::string owner = "dns server[" + textOf(server, "tag") + "]";
            requireOutbound(textOf(server, "detour"), owner);
            requireResolver(server, "domain_resolver", owner);
            requireResolver(server, "address_resolver", owner);
        }
        const Json rules = itemsOf(dns, "rules");
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const std::string owner = "start service: initialize dns router: dns rule[" + std::to_string(i) + "]";
            const std::string server = textOf(rules[i], "server");
            if (!server.empty() && !m_dnsTags.contains(server))
                throw Rejection{owner + ": server not found: " + server};
            checkRuleSets(rules[i], owner);
        }
        // No "final" is accepted, as is one naming a known server; the same holds for the route's
        // "final" in checkRoute.
        const std::string final = textOf(dns, "final");
        if (!final.empty() && !m_dnsTags.contains(final))
            throw Rejection{"start service: initialize dns router: default server not found: " + final};
    }

    void checkRoute() const
    {
        const Json route = m_document.value("route", Json::object());
        const std::string final = textOf(route, "final");
        if (!final.empty() && !m_outboundTags.contains(final))
            throw Rejection{"start service: initialize router: default outbound not found: " + final};
        // Takes the same two forms as requireResolver, but is spelled out here because the reason
        // is worded differently.
        if (const auto it = route.find("default_domain_resolver"); it != route.end()) {
            const std::string server = it->is_string() ? it->get<std::string>() : textOf(*it, "server");
            if (!server.empty() && !m_dnsTags.contains(server))
                throw Rejection{"start service: initialize router: default domain resolver not found: " + server};
        }
        const Json rules = itemsOf(route, "rules");
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const std::string owner = "start service: initialize router: route rule[" + std::to_string(i) + "]";
            const std::string outbound = textOf(rules[i], "outbound");
            if (!outbound.empty() && !m_outboundTags.contains(outbound))
                throw Rejection{owner + ": outbound not found: " + outbound};
            checkRuleSets(rules[i], owner);
        }
        for (const auto &ruleSet : itemsOf(route, "rule_set")) {
            const std::string owner = "start service: initialize rule-set[" + textOf(ruleSet, "tag") + "]";
            const std::string type = textOf(ruleSet, "type");
            // Only these two types get a further check; a rule set of another type passes on its
            // tag alone.
            if (type == "remote") {
                const std::string detour = textOf(ruleSet, "download_detour");
                if (!detour.empty() && !m_outboundTags.contains(detour))
                    throw Rejection{owner + ": download detour not found: " + detour};
            } else if (type == "local") {
                checkLocalRuleSet(ruleSet, owner);
            }
        }
    }

    static void checkLocalRuleSet(const Json &ruleSet, const std::string &owner)
    {
        const std::string path = textOf(ruleSet, "path");
        std::ifstream file(path, std::ios::binary);
        // The empty path is tested as well as the stream, so a local rule set without a path is
        // turned down with the same reason as a file that can't be opened.
        if (path.empty() || !file)
            throw Rejection{owner + ": open " + path + ": no such file or directory"};
        const std::string format = textOf(ruleSet, "format");
        // An explicit format wins over the file name. Without one, "ads.json" is read as source
        // and "ads.srs" as binary.
        if (format == "source" || (format.empty() && path.ends_with(".json"))) {
            // The arguments switch exceptions off and comments on, so bad JSON comes back as a
            // discarded value, tested below, and not as a parse_error.
            const Json source = Json::parse(file, nullptr, false, true);
            if (source.is_discarded() || !source.is_object())
                throw Rejection{owner + ": decode rule-set " + path + ": invalid JSON"};
            return;
        }
        // Only the three header bytes are looked at, not the content after them. The array has no
        // terminating zero, hence the explicit length in the comparison, and gcount catches files
        // shorter than the header.
        char magic[3] = {};
        file.read(magic, 3);
        if (file.gcount() != 3 || std::string_view(magic, 3) != "SRS")
            throw Rejection{owner + ": read rule-set " + path + ": invalid sing-box rule-set file"};
    }

    void readListeners(CoreConfig &config) const
    {
        for (const auto &inbound : itemsOf(m_document, "inbounds")) {
            const std::string type = textOf(inbound, "type");
            if (type != "mixed" && type != "socks" && type != "http")
                continue;
            ListenerInfo listener;
            listener.tag = textOf(inbound, "tag");
            listener.type = type;
            listener.listen = textOf(inbound, "listen");
            const auto portIt = inbound.find("listen_port");
            if (portIt == inbound.end() || !portIt->is_number_integer() || portIt->get<int>() == 0)
                throw Rejection{"start service: start inbound/" + type + "[" + listener.tag + "]: missing listen_port"};
            listener.port = portIt->get<int>();
            if (listener.listen.empty())
                listener.listen = "::";
            for (const auto &user : itemsOf(inbound, "users"))
                listener.users.emplace_back(textOf(user, "username"), textOf(user, "password"));
            const Json route = m_document.contains("route") ? m_document.at("route") : Json::object();
            for (const auto &rule : itemsOf(route, "rules")) {
                if (!rule.is_object() || rule.size() != 3 || textOf(rule, "action") != "reject")
                    continue;
                const auto privateIt = rule.find("ip_is_private");
                const Json inboundList = itemsOf(rule, "inbound");
                listener.refusesPrivate = listener.refusesPrivate
                    || (privateIt != rule.end() && *privateIt == Json(true)
                        && std::find(inboundList.begin(), inboundList.end(), Json(listener.tag)) != inboundList.end());
            }
            config.listeners.push_back(std::move(listener));
        }
    }

    // Keeps the first spelling of each mode, in document order, with a rule's own mode ahead of
    // those nested in it. Starting from Rule, the modes "global", "Global", "rule" and "direct"
    // leave Rule, global, direct.
    void collectModes(const Json &rules, std::vector<std::string> &modes) const
    {
        for (const auto &rule : rules) {
            const std::string mode = textOf(rule, "clash_mode");
            if (!mode.empty()
                && std::none_of(modes.begin(), modes.end(), [&](const auto &m) { return equalsIgnoringCase(m, mode); }))
                modes.push_back(mode);
            collectModes(itemsOf(rule, "rules"), modes);
        }
    }

    void readController(CoreConfig &config) const
    {
        // Seeding the list keeps it from being empty, so front() below is valid and Rule is the
        // mode unless default_mode is set. Route rules are read before DNS rules, which fixes the
        // order of the list.
        config.modeList = {"Rule"};
        collectModes(itemsOf(m_document.value("route", Json::object()), "rules"), config.modeList);
        collectModes(itemsOf(m_document.value("dns", Json::object()), "rules"), config.modeList);
        config.mode = config.modeList.front();

        const Json experimental = m_document.value("experimental", Json::object());
        const Json clashApi = experimental.value("clash_api", Json::object());
        const std::string wantedMode = textOf(clashApi, "default_mode");
        if (!wantedMode.empty()) {
            const auto known = std::find_if(config.modeList.begin(), config.modeList.end(),
                [&](const auto &m) { return equalsIgnoringCase(m, wantedMode); });
            if (known == config.modeList.end())
                config.modeList.push_back(wantedMode);
            config.mode = known == config.modeList.end() ? wantedMode : *known;
        }

        const std::string controller = textOf(clashApi, "external_controller");
        // Without a controller address the host, port and secret keep the values a fresh
        // CoreConfig has, even if the document sets a secret.
        if (controller.empty())
            return;
        if (!splitHostPort(controller, config.controllerHost, config.controllerPort))
            throw Rejection{"start service: start clash-server: invalid external_controller: " + controller};
        config.secret = textOf(clashApi, "secret");
    }

    // A reference and not a copy, so the document has to outlive the check; loadConfig keeps it in
    // a local variable.
    const Json &m_document;
    std::set<std::string> m_outboundTags;
    std::set<std::string> m_dnsTags;
    std::set<std::string> m_ruleSetTags;
    std::vector<OutboundInfo> m_outbounds;
};

} // namespace

// Splits at the last colon and strips brackets from the host, so "[::1]:9090" gives ::1 and 9090,
// and ":9090" gives an empty host. On failure host, and for a number above 65535 port too, may
// already be overwritten, so callers should use them only after true.
bool splitHostPort(const std::string &address, std::string &host, int &port)
{
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string digits = address.substr(colon + 1);
    // The limit of five digits keeps std::stoi in range: the largest value it can get is 99999,
    // which fits an int and is then turned down by the comparison with 65535.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

CheckOutcome loadConfig(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {std::nullopt, "read config at " + path + ": open " + path + ": no such file or directory"};
    // The whole text is kept in memory, and not parsed from the stream, because syntaxError walks
    // it again to find the row and column.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string decodePrefix = "decode config at " + path + ": ";

    Json document;
    try {
        // The real core reads its configuration with comments allowed.
        document = Json::parse(text, nullptr, true, true);
    } catch (const Json::parse_error &error) {
        return {std::nullopt, decodePrefix + syntaxError(text, error.byte)};
    }
    // Valid JSON of another type ends here: a file holding [] is reported as "cannot unmarshal
    // array".
    if (!document.is_object())
        return {std::nullopt,
            decodePrefix + "json: cannot unmarshal " + std::string(document.type_name())
                + " into Go value of type option.Options"};
    // Runs before the reference checks, so that problems of structure are reported ahead of
    // unknown tags.
    if (auto error = checkAgainstSchema(document, documentSchema(), std::string()))
        return {std::nullopt, decodePrefix + *error};
    try {
        return {ReferenceCheck(document).run(decodePrefix), std::string()};
    } catch (const Rejection &rejection) {
        return {std::nullopt, rejection.reason};
    }
}

} // namespace standin
