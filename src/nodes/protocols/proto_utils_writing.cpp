/*
 * Turns a panel node into the text of a share link. A converter fills a query map, partly through
 * the transport and ECH helpers, and authorityLink then joins scheme, credential, server, query
 * and name into one UTF-8 buffer that becomes a QString at the end. The append functions do the
 * work on a buffer the caller owns; the QString forms wrap them. Map helpers may store empty
 * values freely, because appendQuery drops them when the link is written.
 */
#include "nodes/protocols/proto_utils.h"

#include "nodes/protocols/link_constants.h"

#include <algorithm>

namespace corvana {

namespace {

namespace jr = ::corvana::json;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Tests plain ASCII ranges, so the bytes of a multi-byte UTF-8 character never match and end up
// escaped.
bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Takes an unsigned char because a negative value would index outside the digit table. The byte
// 0xE9 splits into 14 and 9 and gives "%E9".
void appendEscaped(std::string &out, unsigned char c)
{
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
}

// More than one ":" means an IPv6 literal, which a link must bracket to keep the port apart.
void appendHost(std::string &out, std::string_view host)
{
    // "::1" becomes "[::1]"; an empty host, one already starting with "[" and one with a single
    // ":" pass unchanged.
    const bool brackets = !host.empty() && host.front() != '[' && std::count(host.begin(), host.end(), ':') > 1;
    if (brackets)
        out += '[';
    out += host;
    if (brackets)
        out += ']';
}

} // namespace

std::optional<nlohmann::ordered_json> ProtoUtils::nestedMap(
    const nlohmann::ordered_json &node, std::initializer_list<const char *> keys)
{
    if (const auto *object = jr::objectMember(node, keys))
        return *object;
    return std::nullopt;
}

QString ProtoUtils::formatHost(const QString &host)
{
    return QString::fromStdString(formatHostUtf8(host.toStdString()));
}

std::string ProtoUtils::formatHostUtf8(std::string_view host)
{
    std::string out;
    appendHost(out, host);
    return out;
}

QString ProtoUtils::buildQuery(const QueryMap &query)
{
    return QString::fromStdString(queryUtf8(query));
}

std::string ProtoUtils::queryUtf8(const QueryMap &query)
{
    std::string out;
    appendQuery(out, query);
    return out;
}

void ProtoUtils::appendQuery(std::string &out, const QueryMap &query)
{
    // get_ref throws on a value that is not an object, so such a query adds nothing instead.
    if (!query.is_object())
        return;
    bool first = true;
    std::string storage;
    for (const auto &[key, value] : query.get_ref<const QueryMap::object_t &>()) {
        const std::string_view text = jr::textView(&value, storage);
        if (text.empty())
            continue;
        if (!first)
            out += '&';
        // Cleared only once a pair is really written, so skipped values leave no stray "&": a="1",
        // b="", c="x y" gives "a=1&c=x+y".
        first = false;
        appendQueryComponent(out, key);
        out += '=';
        appendQueryComponent(out, text);
    }
}

void ProtoUtils::configureNetworkSettings(const PanelNode &node, QueryMap &query)
{
    using json = nlohmann::ordered_json;
    // Static so that the settings reference below stays valid when the node has no settings
    // object; each lookup then simply falls back.
    static const json empty = json::object();
    const std::string network = jr::textOf(node, "network");
    const auto *found = jr::objectMember(node, {"network_settings", "networkSettings"});
    const json &settings = found ? *found : empty;
    const auto *header = jr::member(settings, "header");
    // A header of another type counts as absent, so the tcp and kcp branches need only test the
    // pointer.
    if (header && !header->is_object())
        header = nullptr;

    // Plain tcp adds no parameters. With an "http" header but no request object, only headerType
    // is set. Assignment appends a new key at the end of the map, so the order of these lines is
    // the order in the link.
    if (network == "tcp") {
        const auto *type = header ? jr::member(*header, "type") : nullptr;
        if (!type || *type != "http")
            return;
        query["headerType"] = "http";
        const auto *request = jr::member(*header, "request");
        if (!request || !request->is_object())
            return;
        const auto *headers = jr::member(*request, "headers");
        if (headers && headers->is_object()) {
            const auto *host = jr::firstElement(jr::member(*headers, "Host"));
            // The explicit json("") gives both branches one type. As an empty value it also
            // replaces a host set earlier, which keeps the parameter out of the link.
            query["host"] = host ? *host : json("");
        }
        const auto *path = jr::firstElement(jr::member(*request, "path"));
        query["path"] = path ? *path : json("");
    } else if (network == "ws") {
        query["path"] = jr::valueOr(settings, {"path"}, "");
        const auto *headers = jr::member(settings, "headers");
        if (headers && headers->is_object())
            query["host"] = jr::valueOr(*headers, {"Host"}, "");
    } else if (network == "grpc") {
        query["serviceName"] = jr::valueOr(settings, {"serviceName"}, "");
    } else if (network == "kcp") {
        // "none" here and "auto" for xhttp are non-empty fallbacks, so unlike the "" ones they do
        // appear in the link.
        if (header)
            query["headerType"] = jr::valueOr(*header, {"type"}, "none");
        if (const auto *seed = jr::member(settings, "seed"))
            query["seed"] = *seed;
    } else if (network == "httpupgrade") {
        query["path"] = jr::valueOr(settings, {"path"}, "");
        query["host"] = jr::valueOr(settings, {"host"}, "");
    } else if (network == "xhttp") {
        query["path"] = jr::valueOr(settings, {"path"}, "");
        query["host"] = jr::valueOr(settings, {"host"}, "");
        query["mode"] = jr::valueOr(settings, {"mode"}, "auto");
        // Written as compact JSON on one line; the replace handler substitutes invalid UTF-8,
        // where the default would throw.
        if (const auto *extra = jr::member(settings, "extra"))
            query["extra"] = extra->dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

void ProtoUtils::addEchParameter(const nlohmann::ordered_json &tlsSettings, QueryMap &query)
{
    const std::string ech = jr::textOf(tlsSettings, "ech");
    if (ech == "cloudflare") {
        query["ech"] = link_constants::kCloudflareEch;
    } else if (ech == "custom") {
        const auto *config = jr::member(tlsSettings, "ech_config");
        if (!config)
            return;
        // A list supplies its first element. The empty check must come first, since front() on an
        // empty array is undefined.
        if (config->is_array())
            query["ech"] = config->empty() ? nlohmann::ordered_json("") : config->front();
        else
            query["ech"] = *config;
    }
}

QString ProtoUtils::buildUriString(const QString &credential, const PanelNode &node, const QueryMap &query)
{
    return authorityLink("vless://", utf8(credential), node, "?", query);
}

// The credential is appended as given, so a caller must encode it beforehand if it can hold
// reserved characters. The separator and "#" are written even when the query or the name is empty.
QString ProtoUtils::authorityLink(std::string_view scheme, std::string_view credential, const PanelNode &node,
    std::string_view separator, const QueryMap &query)
{
    std::string link;
    link.reserve(256);
    link += scheme;
    link += credential;
    link += '@';
    appendServerPart(link, node);
    link += separator;
    appendQuery(link, query);
    appendNamePart(link, node);
    return QString::fromStdString(link);
}

QueryMap ProtoUtils::newQuery()
{
    // 16 is reserved capacity, not a limit; the map grows beyond it if needed.
    return objectWithRoom(16);
}

QString ProtoUtils::encodeQueryComponent(const QString &text)
{
    std::string out;
    appendQueryComponent(out, text.toStdString());
    // The encoded text is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString ProtoUtils::encodeUriComponent(const QString &text)
{
    std::string out;
    appendUriComponent(out, text.toStdString());
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

void ProtoUtils::appendQueryComponent(std::string &out, std::string_view text)
{
    // A lower bound: each byte yields at least one character, an escaped one three.
    out.reserve(out.size() + text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A literal "+" falls through to the escape, which keeps it distinct from a space: "a b+c"
        // becomes "a+b%2Bc".
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            appendEscaped(out, c);
    }
}

// Unlike the query form, a space becomes "%20" here, because fragment decoding leaves "+" alone.
void ProtoUtils::appendUriComponent(std::string &out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\''
            || c == '(' || c == ')')
            out += ch;
        else
            appendEscaped(out, c);
    }
}

void ProtoUtils::appendServerPart(std::string &out, const PanelNode &node)
{
    std::string storage;
    // The host must be copied into out before the port lookup below reuses storage.
    appendHost(out, jr::textView(jr::member(node, "host"), storage));
    out += ':';
    out += jr::textView(jr::member(node, "port"), storage);
}

void ProtoUtils::appendNamePart(std::string &out, const PanelNode &node)
{
    std::string storage;
    out += '#';
    appendUriComponent(out, jr::textView(jr::member(node, "name"), storage));
}

nlohmann::ordered_json ProtoUtils::joinedList(const nlohmann::ordered_json &value)
{
    if (!value.is_array())
        return value;
    std::string joined;
    for (const auto &item : value) {
        // Compares addresses to spot the first element; testing whether joined is empty would lose
        // the comma after an empty first text. ["a","b"] gives "a,b", an empty list gives "".
        if (&item != &value.front())
            joined += ',';
        joined += jr::textOf(&item);
    }
    return joined;
}

} // namespace corvana
