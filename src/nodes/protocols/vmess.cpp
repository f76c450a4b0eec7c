/*
 * Converts VMess nodes between panel data and share links, whose body is a Base64-encoded JSON
 * object. Reading decodes the body, tries a fast reader for flat objects, falls back to the full
 * JSON parser, and then moves the members into a node record. Writing goes the other way for two
 * panel layouts: a common head is filled first, then defaults, then the transport settings, and
 * the finished object is dumped and encoded. The transport helpers overwrite or keep those
 * defaults, so they have to run after them.
 */
#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"
#include "nodes/protocols/xboard_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace corvana::codecs {

using json = nlohmann::ordered_json;
namespace jr = ::corvana::json;

namespace {

// Exporters disagree on where the port goes and whether it is a number or a text.
int vmessPort(const json &object)
{
    // The first of these keys that is found decides, even if its value turns out to be unreadable;
    // the other spellings are not tried after that.
    const json *port = jr::firstOf(object, {"port", "server_port", "add_port"});
    if (!port)
        return 443;
    if (port->is_number_integer())
        return port->get<int>();
    // A port written as the text "8443" gives 8443, while a text that is no integer gives 443.
    const auto parsed = jr::parseInt(jr::textOf(port));
    return parsed ? int(*parsed) : 443;
}

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A JSON string without escapes or control characters at text[at] (the opening quote); at
// moves past the closing quote. The caller has checked that the text is UTF-8.
std::optional<std::string_view> plainString(std::string_view text, std::size_t &at)
{
    // at changes only on success, so after a failure it still points where the caller left it.
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    for (std::size_t end = at + 1; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '"') {
            // For the text "ab" with its quotes and at = 0, the closing quote is found at end = 3,
            // the content is the 2 characters from 1 on, and at becomes 4. The result is a view
            // into text, so the caller has to copy it to keep it.
            const std::string_view content = text.substr(at + 1, end - at - 1);
            at = end + 1;
            return content;
        }
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative there, compare below 0x20 and send each non-ASCII name to the full parser.
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
    }
    return std::nullopt;
}

// The body nearly every exporter writes: one flat object of plain strings, integers of up to
// nineteen digits without sign, true, false and null, each key once. For such a body this
// builds what the JSON parser builds; anything else (escapes, nesting, signs, fractions,
// repeated keys, a byte-order mark, other text around it) gives no value and goes to the
// full parser, which took about three quarters of the time of reading a VMess link.
std::optional<json> readFlatBody(std::string_view text)
{
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && isJsonBlank(text[at]))
            ++at;
    };
    // Consumes c if it is the next character after blanks. On a mismatch the blanks stay consumed
    // but the character does not, so the caller can test for another one.
    const auto next = [&](char c) {
        skipBlanks();
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    if (!next('{'))
        return std::nullopt;
    json object = ProtoUtils::objectWithRoom(16);
    // Reaches the vector beneath the ordered object, so that members can be appended without the
    // key search of operator[]. The loop below therefore has to rule out repeated keys itself.
    auto &members = static_cast<json::object_t::Container &>(object.get_ref<json::object_t &>());
    // An empty object skips the loop. Inside it a key must follow each comma, so a trailing comma
    // as in {"a":1,} fails in plainString.
    if (!next('}')) {
        do {
            skipBlanks();
            const auto key = plainString(text, at);
            if (!key || !next(':'))
                return std::nullopt;
            for (const auto &member : members) {
                if (member.first == *key)
                    return std::nullopt;
            }
            skipBlanks();
            // Guards the read of text[at] below, for a body that ends right after a colon.
            if (at >= text.size())
                return std::nullopt;
            json value;
            const char c = text[at];
            if (c == '"') {
                const auto content = plainString(text, at);
                if (!content)
                    return std::nullopt;
                value = std::string(*content);
            } else if (c >= '0' && c <= '9') {
                std::size_t end = at;
                while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                    ++end;
                const std::size_t digits = end - at;
                // Nineteen digits reach at most 9999999999999999999, which is below the 64-bit
                // limit of 18446744073709551615, so the conversion cannot overflow. A lone 0
                // passes, but 07 does not, as JSON forbids leading zeros.
                if (digits > 19 || (c == '0' && digits > 1))
                    return std::nullopt;
                // In 1.5 the digit run ends at the dot; such a number needs the full parser, which
                // yields a floating-point value.
                if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
                    return std::nullopt;
                std::uint64_t number = 0;
                std::from_chars(text.data() + at, text.data() + end, number);
                // An unsigned 64-bit value is also what the JSON parser stores for a number
                // without a sign.
                value = number;
                at = end;
            } else if (text.substr(at, 4) == "true") {
                value = true;
                at += 4;
            } else if (text.substr(at, 5) == "false") {
                value = false;
                at += 5;
            } else if (text.substr(at, 4) == "null") {
                // value is already null from its construction, so only the position moves.
                at += 4;
            } else {
                return std::nullopt;
            }
            members.emplace_back(std::string(*key), std::move(value));
            skipBlanks();
        } while (next(','));
        if (!next('}'))
            return std::nullopt;
    }
    skipBlanks();
    if (at != text.size())
        return std::nullopt;
    return object;
}

// The body is read once and then dropped, so its members move into the record instead of
// being copied: these take a member's value, leaving null behind.
json take(json &object, const char *key, json fallback)
{
    // member hands out a pointer to const, but object itself is not const, so casting that away
    // and moving from the value is allowed. Taking the same key twice would yield null the second
    // time.
    json *value = const_cast<json *>(jr::member(object, key));
    return value ? std::move(*value) : std::move(fallback);
}

// A member as text: a text value itself, anything else as its JSON text, "" when absent.
json takeText(json &object, const char *key)
{
    json *value = const_cast<json *>(jr::member(object, key));
    if (value && value->is_string())
        return std::move(*value);
    // Reached for absent and non-text members alike; this path builds a new text and leaves the
    // member in place.
    return jr::textOf(value);
}

} // namespace

std::optional<NodeRecord> readVmess(std::string_view link)
{
    const auto decoded = ProtoUtils::decodeBase64FlexUtf8(link.substr(std::min<std::size_t>(8, link.size())));
    if (!decoded || decoded->empty())
        return std::nullopt;
    // The body is outside JSON: nesting past the limit is refused here, before anything
    // recursive (copying members into the record, printing it) could meet it.
    std::optional<json> object = readFlatBody(*decoded);
    if (!object)
        object = jr::tryParse(*decoded);
    // The full parser also accepts an array or a bare value, and neither can hold node fields.
    if (!object || !object->is_object())
        return std::nullopt;

    // "host" is only copied into the address: rawConfig takes it again below.
    const bool hasAdd = jr::member(*object, "add") != nullptr;
    json address = hasAdd ? takeText(*object, "add") : json(jr::textOf(*object, "host"));
    const int port = vmessPort(*object);
    NodeRecord record = ProtoUtils::recordHead("vmess", takeText(*object, "ps"), std::move(address), port);
    ProtoUtils::put(record, node_key::kUuid, takeText(*object, "id"));

    json raw = ProtoUtils::objectWithRoom(10);
    // Exporters may write aid as 64 or "64"; going through its text reads both as 64. An absent or
    // unreadable one becomes 0.
    const json *aid = jr::member(*object, "aid");
    const auto aidValue = aid ? jr::parseInt(jr::textOf(aid)) : std::nullopt;
    ProtoUtils::put(raw, raw_key::kAid, aidValue.value_or(0));
    // The fallback applies only when the key is not found; a value that is there moves over with
    // its own JSON type.
    ProtoUtils::put(raw, raw_key::kScy, take(*object, "scy", "auto"));
    ProtoUtils::put(raw, raw_key::kNet, take(*object, "net", "tcp"));
    // All seven keys are written even when the link lacks them, with null as the value. Each is
    // taken from the body once, which is why the address above had to copy "host".
    for (const char *key :
        {raw_key::kType, raw_key::kHost, raw_key::kPath, raw_key::kTls, raw_key::kSni, raw_key::kAlpn, raw_key::kFp})
        ProtoUtils::put(raw, key, take(*object, key, nullptr));
    ProtoUtils::put(record, node_key::kRawConfig, std::move(raw));
    return record;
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
    // Of the texts only "1" counts as on; "true" or "0" reads as off, and so does null.
    return value->is_string() && value->get_ref<const std::string &>() == "1";
}

QString encodeLink(const json &object)
{
    // The replace handler swaps invalid UTF-8 for a replacement character, where the default
    // handler would throw.
    const std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
    // fromRawData does not copy, so text has to live until toBase64 has produced its own buffer.
    // Base64 is plain ASCII, hence the Latin-1 conversion loses nothing.
    return QStringLiteral("vmess://")
        + QString::fromLatin1(QByteArray::fromRawData(text.data(), qsizetype(text.size())).toBase64());
}

// The v2rayN members every form starts with.
json linkObject(const PanelNode &node, json name, std::string credential)
{
    json object = ProtoUtils::objectWithRoom(18);
    ProtoUtils::put(object, "v", "2");
    ProtoUtils::put(object, "ps", std::move(name));
    ProtoUtils::put(object, "add", jr::textOf(node, "host"));
    // The port goes out as text whatever the panel sent, so 443 becomes "443"; vmessPort reads
    // both forms back.
    ProtoUtils::put(object, "port", jr::textOf(node, "port"));
    ProtoUtils::put(object, "id", std::move(credential));
    ProtoUtils::put(object, "aid", "0");
    return object;
}

// Overwrites the defaults of object from the transport settings ns. It relies on "type", "host"
// and "path" having been set before, as several branches leave some of them untouched.
void addV2BoardTransport(const std::string &net, const json &ns, json &object)
{
    if (net == "tcp") {
        const auto *header = jr::member(ns, "header");
        const auto *type = header ? jr::member(*header, "type") : nullptr;
        // For plain TCP only an http header changes anything; a "type" that is not a text compares
        // unequal and ends here too.
        if (!type || *type != "http")
            return;
        object["type"] = "http";
        const auto *request = jr::member(*header, "request");
        if (!request || !request->is_object())
            return;
        const auto *headers = jr::member(*request, "headers");
        // Host is a list in this form and the link has room for one, so ["a","b"] gives "a".
        if (const auto *host = jr::firstElement(headers ? jr::member(*headers, "Host") : nullptr))
            object["host"] = *host;
        if (const auto *path = jr::firstElement(jr::member(*request, "path")))
            object["path"] = *path;
    } else if (net == "ws") {
        object["path"] = jr::valueOr(ns, {"path"}, "");
        // Without a headers object "host" keeps its empty default.
        const auto *headers = jr::member(ns, "headers");
        if (headers && headers->is_object())
            object["host"] = jr::valueOr(*headers, {"Host"}, "");
        // Replaces the "auto" that the caller put under "scy".
        if (const auto *security = jr::member(ns, "security"))
            object["scy"] = *security;
    } else if (net == "grpc") {
        // There is no separate key for these in the link object: the gRPC service name, and the
        // mKCP seed in the next branch, travel in "path".
        object["path"] = jr::valueOr(ns, {"serviceName"}, "");
    } else if (net == "kcp") {
        if (const auto *seed = jr::member(ns, "seed"))
            object["path"] = *seed;
        const auto *header = jr::member(ns, "header");
        if (header && header->is_object())
            object["type"] = jr::valueOr(*header, {"type"}, "none");
    } else if (net == "httpupgrade" || net == "xhttp") {
        object["path"] = jr::valueOr(ns, {"path"}, "");
        object["host"] = jr::valueOr(ns, {"host"}, "");
        if (net == "xhttp") {
            object["mode"] = jr::valueOr(ns, {"mode"}, "auto");
            // The link carries "extra" as a text, so the object {"a":1} is stored as its JSON text
            // and not as a nested object.
            if (const auto *extra = jr::member(ns, "extra"))
                object["extra"] = extra->dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
}

void addXboardTransport(const std::string &net, const PanelNode &node, const json &ns, json &object)
{
    // Leaves the target as it was when the panel gives no value, so a default set by the caller
    // survives.
    const auto copyIfPresent = [&](const char *from, const char *to) {
        if (const auto *value = jr::member(ns, from))
            object[to] = *value;
    };
    if (net == "tcp") {
        const auto *header = jr::member(ns, "header");
        // A header without a type counts as "none", and then the defaults stand.
        if (!header || !header->is_object() || jr::textOf(*header, "type", "none") == "none")
            return;
        object["type"] = jr::valueOr(*header, {"type"}, "http");
        const auto *request = jr::member(*header, "request");
        if (!request || !request->is_object())
            return;
        const auto *path = jr::firstElement(jr::member(*request, "path"));
        // An http header whose request names no path gets "/", unlike the V2Board form, which
        // leaves the path empty.
        object["path"] = path ? *path : json("/");
        const auto *headers = jr::member(*request, "headers");
        if (const auto *host = jr::firstElement(headers ? jr::member(*headers, "Host") : nullptr))
            object["host"] = *host;
    } else if (net == "ws") {
        // Here "type" repeats the transport name, where the V2Board form keeps "none" for ws and
        // grpc.
        object["type"] = "ws";
        copyIfPresent("path", "path");
        const auto *headers = jr::member(ns, "headers");
        if (const auto *host = headers ? jr::member(*headers, "Host") : nullptr)
            object["host"] = *host;
    } else if (net == "grpc") {
        object["type"] = "grpc";
        copyIfPresent("serviceName", "path");
    } else if (net == "h2") {
        object["net"] = "h2";
        object["type"] = "h2";
        copyIfPresent("path", "path");
        // An h2 host may be a list, which is joined into one text because "host" holds a single
        // value.
        if (const auto *host = jr::member(ns, "host"))
            object["host"] = ProtoUtils::joinedList(*host);
    } else if (net == "httpupgrade" || net == "xhttp") {
        object["net"] = net;
        object["type"] = net;
        copyIfPresent("path", "path");
        // Falls back to the server's own host when the transport names none, so it needs the node
        // besides the transport settings.
        object["host"] = XboardHelpers::upgradeHost(ns, node);
        if (net == "xhttp") {
            object["mode"] = jr::valueOr(ns, {"mode"}, "auto");
            if (auto extra = XboardHelpers::extraText(ns))
                object["extra"] = std::move(*extra);
        }
    }
}

} // namespace

QString writeVmessV2Board(const QString &uuid, const PanelNode &node)
{
    static const json empty = json::object();
    const auto *found = jr::objectMember(node, {"tls_settings", "tlsSettings"});
    const json &tlsSettings = found ? *found : empty;
    const bool tls = tlsOn(jr::member(node, "tls"));
    const std::string net = jr::textOf(node, "network", "tcp");

    json object = linkObject(node, jr::valueOr(node, {"name"}, ""), ProtoUtils::utf8(uuid));
    ProtoUtils::put(object, "scy", "auto");
    ProtoUtils::put(object, "net", net);
    ProtoUtils::put(object, "type", "none");
    ProtoUtils::put(object, "host", "");
    ProtoUtils::put(object, "path", "");
    ProtoUtils::put(object, "tls", tls ? "tls" : "");
    ProtoUtils::put(object, "fp", "chrome");
    if (tls) {
        // The camel-case spelling counts only when the snake-case one is absent; the server name
        // below follows the same rule.
        const auto *insecure = jr::member(tlsSettings, "allow_insecure");
        if (!insecure)
            insecure = jr::member(tlsSettings, "allowInsecure");
        ProtoUtils::put(object, "allowInsecure", insecure ? jr::parseInt(jr::textOf(insecure)).value_or(0) : 0);
        const auto *sni = jr::member(tlsSettings, "server_name");
        if (!sni)
            sni = jr::member(tlsSettings, "serverName");
        ProtoUtils::put(object, "sni", sni ? *sni : json(""));
    }

    // This form looks for the camel-case spelling first.
    const auto *ns = jr::objectMember(node, {"networkSettings", "network_settings"});
    addV2BoardTransport(net, ns ? *ns : empty, object);
    return encodeLink(object);
}

QString writeVmessXboard(const QString &uuid, const PanelNode &node)
{
    const json &settings = XboardHelpers::settingsRef(node);
    const std::string net = jr::textOf(settings, "network", "tcp");

    json object = linkObject(node, jr::textOf(node, "name"), XboardHelpers::credential(node, uuid));
    ProtoUtils::put(object, "net", net);
    ProtoUtils::put(object, "type", "none");
    ProtoUtils::put(object, "host", "");
    ProtoUtils::put(object, "path", "");
    ProtoUtils::put(object, "tls", tlsOn(jr::member(settings, "tls")) ? "tls" : "");
    // Does not depend on the TLS switch, unlike the V2Board form, which writes "sni" only with TLS
    // on.
    if (const auto *sni = jr::member(jr::objectOrEmpty(settings, "tls_settings"), "server_name"))
        ProtoUtils::put(object, "sni", *sni);
    if (auto fp = XboardHelpers::fingerprintUtf8(jr::member(settings, "utls")))
        ProtoUtils::put(object, "fp", std::move(*fp));

    addXboardTransport(net, node, jr::objectOrEmpty(settings, "network_settings"), object);
    return encodeLink(object);
}

} // namespace corvana::codecs
