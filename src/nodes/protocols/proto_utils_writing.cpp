#include "nodes/protocols/proto_utils.h"

#include "nodes/protocols/link_constants.h"

#include <algorithm>
#include <limits>

namespace corvana {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void appendEscaped(std::string &out, unsigned char c)
{
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
}

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// More than one ":" means an IPv6 literal, which a link must bracket to keep the port apart.
void appendHost(std::string &out, std::string_view host)
{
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
    if (const auto *object = nestedObject(node, keys))
        return *object;
    return std::nullopt;
}

const nlohmann::ordered_json *ProtoUtils::nestedObject(
    const nlohmann::ordered_json &node, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto *value = member(node, key);
        if (value && value->is_object())
            return value;
    }
    return nullptr;
}

const nlohmann::ordered_json &ProtoUtils::objectOrEmpty(const nlohmann::ordered_json &node, const char *key)
{
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    const auto *value = member(node, key);
    return value && value->is_object() ? *value : empty;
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

QString ProtoUtils::buildQuery(const QueryMap &query) { return QString::fromStdString(queryUtf8(query)); }

std::string ProtoUtils::queryUtf8(const QueryMap &query)
{
    std::string out;
    appendQuery(out, query);
    return out;
}

void ProtoUtils::appendQuery(std::string &out, const QueryMap &query)
{
    if (!query.is_object())
        return;
    bool first = true;
    std::string storage;
    for (const auto &[key, value] : query.get_ref<const QueryMap::object_t &>()) {
        const std::string_view text = textView(&value, storage);
        if (text.empty())
            continue;
        if (!first)
            out += '&';
        first = false;
        appendQueryComponent(out, key);
        out += '=';
        appendQueryComponent(out, text);
    }
}

void ProtoUtils::configureNetworkSettings(const PanelNode &node, QueryMap &query)
{
    using json = nlohmann::ordered_json;
    static const json empty = json::object();
    const std::string network = textOf(node, "network");
    const auto *found = nestedObject(node, { "network_settings", "networkSettings" });
    const json &settings = found ? *found : empty;
    const auto *header = member(settings, "header");
    if (header && !header->is_object())
        header = nullptr;

    if (network == "tcp") {
        const auto *type = header ? member(*header, "type") : nullptr;
        if (!type || *type != "http")
            return;
        query["headerType"] = "http";
        const auto *request = member(*header, "request");
        if (!request || !request->is_object())
            return;
        const auto *headers = member(*request, "headers");
        if (headers && headers->is_object()) {
            const auto *host = firstElement(member(*headers, "Host"));
            query["host"] = host ? *host : json("");
        }
        const auto *path = firstElement(member(*request, "path"));
        query["path"] = path ? *path : json("");
    } else if (network == "ws") {
        query["path"] = valueOr(settings, "path", "");
        const auto *headers = member(settings, "headers");
        if (headers && headers->is_object())
            query["host"] = valueOr(*headers, "Host", "");
    } else if (network == "grpc") {
        query["serviceName"] = valueOr(settings, "serviceName", "");
    } else if (network == "kcp") {
        if (header)
            query["headerType"] = valueOr(*header, "type", "none");
        if (const auto *seed = member(settings, "seed"))
            query["seed"] = *seed;
    } else if (network == "httpupgrade") {
        query["path"] = valueOr(settings, "path", "");
        query["host"] = valueOr(settings, "host", "");
    } else if (network == "xhttp") {
        query["path"] = valueOr(settings, "path", "");
        query["host"] = valueOr(settings, "host", "");
        query["mode"] = valueOr(settings, "mode", "auto");
        if (const auto *extra = member(settings, "extra"))
            query["extra"] = extra->dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

void ProtoUtils::addEchParameter(const nlohmann::ordered_json &tlsSettings, QueryMap &query)
{
    const std::string ech = textOf(tlsSettings, "ech");
    if (ech == "cloudflare") {
        query["ech"] = link_constants::kCloudflareEch;
    } else if (ech == "custom") {
        const auto *config = member(tlsSettings, "ech_config");
        if (!config)
            return;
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

QueryMap ProtoUtils::newQuery() { return objectWithRoom(16); }

QString ProtoUtils::encodeQueryComponent(const QString &text)
{
    std::string out;
    appendQueryComponent(out, text.toStdString());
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
    out.reserve(out.size() + text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            appendEscaped(out, c);
    }
}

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
    appendHost(out, textView(member(node, "host"), storage));
    out += ':';
    out += textView(member(node, "port"), storage);
}

void ProtoUtils::appendNamePart(std::string &out, const PanelNode &node)
{
    std::string storage;
    out += '#';
    appendUriComponent(out, textView(member(node, "name"), storage));
}

std::string_view ProtoUtils::textView(
    const nlohmann::ordered_json *value, std::string &storage, std::string_view fallback)
{
    if (!value || value->is_null())
        return fallback;
    if (value->is_string())
        return value->get_ref<const std::string &>();
    storage = value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return storage;
}

std::string ProtoUtils::textOf(const nlohmann::ordered_json *value, std::string_view fallback)
{
    std::string storage;
    const std::string_view text = textView(value, storage, fallback);
    return storage.empty() ? std::string(text) : std::move(storage);
}

std::string ProtoUtils::textOf(const nlohmann::ordered_json &object, const char *key, std::string_view fallback)
{
    return textOf(member(object, key), fallback);
}

nlohmann::ordered_json ProtoUtils::valueOr(
    const nlohmann::ordered_json &object, const char *key, nlohmann::ordered_json fallback)
{
    const auto *value = member(object, key);
    return value ? *value : std::move(fallback);
}

const nlohmann::ordered_json *ProtoUtils::firstElement(const nlohmann::ordered_json *value)
{
    if (!value || !value->is_array() || value->empty())
        return nullptr;
    return &value->front();
}

nlohmann::ordered_json ProtoUtils::joinedList(const nlohmann::ordered_json &value)
{
    if (!value.is_array())
        return value;
    std::string joined;
    for (const auto &item : value) {
        if (&item != &value.front())
            joined += ',';
        joined += textOf(&item);
    }
    return joined;
}

std::optional<long long> ProtoUtils::integerOf(const nlohmann::ordered_json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float()) {
        // Truncation is only defined inside the range of the integer type.
        const double number = value->get<double>();
        if (!(number > -9.2e18 && number < 9.2e18))
            return std::nullopt;
        return static_cast<long long>(number);
    }
    return parseIntUtf8(textOf(value));
}

bool ProtoUtils::isTrueOrOne(const nlohmann::ordered_json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_integer())
        return value->get<long long>() == 1;
    if (value->is_number_float())
        return value->get<double>() == 1.0;
    return false;
}

std::optional<long long> ProtoUtils::parseIntUtf8(std::string_view text)
{
    // Only plain ASCII is read here; anything else takes the QString path, which trims the
    // same blanks as everywhere else in the parsers.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return parseInt(QString::fromUtf8(text.data(), qsizetype(text.size())));
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned long long magnitude = 0;
    const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = unsigned(c - '0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

} // namespace corvana
