#include "nodes/protocols/proto_utils.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace corvana {

namespace {

// Sextet of each Base64 letter, -1 for anything else. The URL-safe letters count as their
// standard twins, as if they had been replaced before decoding.
constexpr std::array<qint8, 128> kBase64Values = [] {
    std::array<qint8, 128> table{};
    // The zeros from initialisation would read as the letter "A", so each entry first becomes -1.
    for (auto &value : table)
        value = -1;
    for (int i = 0; i < 26; ++i) {
        table[std::size_t('A' + i)] = qint8(i);
        table[std::size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[std::size_t('0' + i)] = qint8(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}();

template <typename Char> int base64Value(Char c)
{
    // The unsigned type keeps a negative char from becoming a negative index. Bytes and UTF-16
    // units from 128 up are never letters.
    const auto code = std::make_unsigned_t<Char>(c);
    return code < 128 ? kBase64Values[code] : -1;
}

// The same values already shifted to their place in a quad's 24 bits, one table per place, so
// a quad is four loads and three ORs. A non-letter sets bits above the 24, which survive the
// ORs: one test per quad finds any of them.
constexpr quint32 kBadQuad = 0xFF000000u;
constexpr std::array<std::array<quint32, 256>, 4> kBase64Shifted = [] {
    std::array<std::array<quint32, 256>, 4> tables{};
    for (std::size_t place = 0; place < 4; ++place) {
        for (std::size_t code = 0; code < 256; ++code) {
            const int value = code < 128 ? kBase64Values[code] : -1;
            tables[place][code] = value < 0 ? kBadQuad : quint32(value) << (18 - 6 * place);
        }
    }
    return tables;
}();

// Standard alphabet with exact padding: "=" only at the end of the last quad, one or two of
// them; the text counts as padded with "=" up to a multiple of four. Qt's decoder forgives too
// much (stray padding, skipped characters) to tell a Base64 subscription from a plain one.
template <typename Char> std::optional<std::string> decodeBase64Strict(const Char *chars, qsizetype size)
{
    const qsizetype padded = (size + 3) / 4 * 4;
    if (padded == 0)
        return std::string();
    std::string out(std::size_t(padded / 4 * 3), '\0');
    char *write = out.data();
    // Every quad but the last is four letters; a bit above the 24 marks a non-letter.
    const qsizetype lastQuad = padded - 4;
    for (qsizetype quad = 0; quad < lastQuad; quad += 4) {
        using Code = std::make_unsigned_t<Char>;
        const std::size_t a = Code(chars[quad]);
        const std::size_t b = Code(chars[quad + 1]);
        const std::size_t c = Code(chars[quad + 2]);
        const std::size_t d = Code(chars[quad + 3]);
        if constexpr (sizeof(Char) > 1) {
            if ((a | b | c | d) > 0xFF)
                return std::nullopt;
        }
        const quint32 bits = kBase64Shifted[0][a] | kBase64Shifted[1][b] | kBase64Shifted[2][c] | kBase64Shifted[3][d];
        if (bits & kBadQuad)
            return std::nullopt;
        // Four bytes stored at once, the fourth overwritten by the next quad: the last quad,
        // decoded below, always leaves at least one byte of room after this one.
        const quint32 bigEndian = qToBigEndian(bits << 8);
        std::memcpy(write, &bigEndian, 4);
        write += 3;
    }
    int values[4];
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype at = lastQuad + i;
        const Char c = at < size ? chars[at] : Char('=');
        if (c == Char('=')) {
            if (i < 2)
                return std::nullopt;
            ++padding;
            values[i] = 0;
            continue;
        }
        if (padding > 0)
            return std::nullopt;
        values[i] = base64Value(c);
        if (values[i] < 0)
            return std::nullopt;
    }
    const quint32 bits
        = quint32(values[0]) << 18 | quint32(values[1]) << 12 | quint32(values[2]) << 6 | quint32(values[3]);
    *write++ = char(bits >> 16 & 0xFF);
    if (padding < 2)
        *write++ = char(bits >> 8 & 0xFF);
    if (padding < 1)
        *write++ = char(bits & 0xFF);
    out.resize(std::size_t(write - out.data()));
    return out;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiBlank(char c)
{
    // Spelled out because isspace() depends on the locale and is undefined for negative values.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A negative result marks a character that is no hex digit; percentDecodeUtf8 tests for it.
    return -1;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return out;
}

// Refuses blanks, control characters and the signs that form the syntax around a host. An empty
// host passes; readAuthorityLink is the one that turns it down.
bool isValidRegName(std::string_view host)
{
    const auto invalid = [](char32_t c) { return c < 0x20 || c == '[' || c == ']' || c == '@' || c == ':'; };
    if (isAscii(host))
        return std::none_of(host.begin(), host.end(), [&](char c) { return isAsciiBlank(c) || invalid(char32_t(c)); });
    // Blanks outside ASCII (no-break space, ideographic space …) are blanks too.
    const QString text = ProtoUtils::textFromUtf8(host);
    return std::none_of(text.begin(), text.end(), [&](QChar c) { return c.isSpace() || invalid(c.unicode()); });
}

} // namespace

// Gives no value both for malformed Base64 and for decoded bytes that are not UTF-8; blanks around
// the text are ignored.
std::optional<QString> ProtoUtils::decodeBase64Flex(const QString &text)
{
    const auto bytes = decodeBase64FlexUtf8(QStringView(text));
    if (!bytes)
        return std::nullopt;
    return textFromUtf8(*bytes);
}

std::optional<std::string> ProtoUtils::decodeBase64FlexUtf8(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    auto bytes = decodeBase64Strict(trimmed.utf16(), trimmed.size());
    if (!bytes || !isUtf8(*bytes))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> ProtoUtils::decodeBase64FlexUtf8(std::string_view text)
{
    std::string storage;
    // The view may point into storage, which therefore has to live as long as it does.
    const std::string_view trimmed = trimmedUtf8(text, storage);
    auto bytes = decodeBase64Strict(trimmed.data(), qsizetype(trimmed.size()));
    if (!bytes || !isUtf8(*bytes))
        return std::nullopt;
    return bytes;
}

bool ProtoUtils::isUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    // Tests the bound before reading, so a sequence cut off at the end of the text fails instead
    // of reading beyond it.
    const auto continuation = [&](std::size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        // Whole words of ASCII at a time: subscriptions are mostly ASCII.
        while (i + 8 <= n) {
            // Copying into a word avoids an unaligned read. The mask tests the top bit of all
            // eight bytes, in either byte order.
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // Some byte in this word is not ASCII; the code below steps one character at a time
            // until the word test can go on.
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
        } else if (c < 0xC2) {
            // A continuation byte without a lead, or the overlong leads C0 and C1.
            return false;
        } else if (c < 0xE0) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (c < 0xF0) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return false;
            // ED A0 80, for example, would be the surrogate U+D800.
            if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] > 0x9F))
                return false; // overlong, or a UTF-16 surrogate
            i += 3;
        } else if (c < 0xF5) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            // F4 90 80 80, for example, would be U+110000.
            if ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] > 0x8F))
                return false; // overlong, or above U+10FFFF
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

QString ProtoUtils::textFromUtf8(std::string_view bytes)
{
    // Without ConvertInitialBom, Qt drops a leading byte order mark; with it the mark stays in the
    // text as a character.
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::optional<QString> ProtoUtils::percentDecode(const QString &text, bool plusAsSpace)
{
    const auto decoded = percentDecodeUtf8(utf8(text), plusAsSpace);
    if (!decoded)
        return std::nullopt;
    return textFromUtf8(*decoded);
}

std::optional<std::string> ProtoUtils::percentDecodeUtf8(std::string_view text, bool plusAsSpace)
{
    const auto isEscape = [&](char c) { return c == '%' || (plusAsSpace && c == '+'); };
    std::size_t next = 0;
    while (next < text.size() && !isEscape(text[next]))
        ++next;
    if (next == text.size())
        return std::string(text);

    // The result is never longer than the text: written in place, cut to length at the end.
    std::string out(text.size(), '\0');
    std::memcpy(out.data(), text.data(), next);
    char *write = out.data() + next;
    bool escaped = false;
    for (std::size_t i = next; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            *write++ = char(high << 4 | low);
            escaped = true;
            i += 2;
        } else {
            *write++ = plusAsSpace && c == '+' ? ' ' : c;
        }
    }
    out.resize(std::size_t(write - out.data()));
    // Unescaped bytes come from valid text; only escapes can break the UTF-8.
    if (escaped && !isUtf8(out))
        return std::nullopt;
    return out;
}

std::optional<ProtoUtils::QueryItems> ProtoUtils::parseQuery(std::string_view query)
{
    QueryItems items;
    items.reserve(std::size_t(std::count(query.begin(), query.end(), '&')) + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view entry = query.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        const std::size_t eq = entry.find('=');
        if (eq == 0)
            continue;
        auto name = percentDecodeUtf8(entry.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                                  : percentDecodeUtf8(entry.substr(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        auto existing = std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.first == *name; });
        if (existing != items.end())
            existing->second = std::move(*value);
        else
            items.emplace_back(std::move(*name), std::move(*value));
    }
    return items;
}

// Null means the name is absent, while a parameter without a value gives a pointer to an empty
// text. The pointer is valid only while the items stay unchanged.
const std::string *ProtoUtils::queryValue(const QueryItems &items, std::string_view name)
{
    for (const auto &[key, value] : items) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

std::optional<ProtoUtils::UriParts> ProtoUtils::splitUri(std::string_view uri)
{
    // scheme = letter *(letter / digit / "+" / "-" / "."), then "://".
    if (uri.empty() || !isAsciiLetter(uri.front()))
        return std::nullopt;
    std::size_t schemeEnd = 0;
    while (schemeEnd < uri.size()) {
        const char c = uri[schemeEnd];
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            break;
        ++schemeEnd;
    }
    if (uri.substr(schemeEnd, 3) != "://")
        return std::nullopt;

    UriParts parts;
    parts.scheme = uri.substr(0, schemeEnd);
    std::string_view rest = uri.substr(schemeEnd + 3);

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    std::string_view authority = rest;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        parts.path = rest.substr(slash);
    }
    // The last "@" divides, so "p@ss@node" has the user info "p@ss". A "/", "?" or "#" has already
    // ended the authority above and cannot stand there unescaped.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }

    std::string_view portText;
    bool hasPortSeparator = false;
    // An IPv6 address contains colons itself, so its port is looked for only after the closing
    // bracket.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view literal = authority.substr(1, close - 1);
        const QString address = QString::fromUtf8(literal.data(), qsizetype(literal.size()));
        // Brackets are for IPv6 alone: an IPv4 address or a name inside them is refused.
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        parts.host = asciiLower(literal);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            hasPortSeparator = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon starts the port, so an IPv6 address without brackets fails: "::1" leaves
        // the port text ":1", which is not all digits.
        if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
            hasPortSeparator = true;
            portText = authority.substr(colon + 1);
            authority = authority.substr(0, colon);
        }
        if (!isValidRegName(authority))
            return std::nullopt;
        parts.host = asciiLower(authority);
    }

    // A colon with nothing after it counts as no port, which leaves the choice to the caller's
    // default.
    if (hasPortSeparator && !portText.empty()) {
        int port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9')
                return std::nullopt;
            port = port * 10 + (c - '0');
            // Checking after every digit keeps the int from overflowing however long the text is.
            // Port 0 is accepted.
            if (port > 65535)
                return std::nullopt;
        }
        parts.port = port;
    }
    return parts;
}

std::optional<ProtoUtils::AuthorityLink> ProtoUtils::readAuthorityLink(std::string_view link, int defaultPort)
{
    auto parts = splitUri(link);
    if (!parts || parts->host.empty() || parts->userInfo.empty())
        return std::nullopt;
    AuthorityLink out;
    out.userInfo = std::string(parts->userInfo);
    out.address = std::move(parts->host);
    out.port = parts->port.value_or(defaultPort);
    auto name = nameFromFragment(parts->fragment);
    if (!name)
        return std::nullopt;
    out.name = std::move(*name);
    if (parts->query) {
        auto query = parseQuery(*parts->query);
        if (!query)
            return std::nullopt;
        out.query = std::move(*query);
    }
    return out;
}

NodeRecord ProtoUtils::recordHead(
    const char *protocol, nlohmann::ordered_json name, nlohmann::ordered_json address, int port)
{
    NodeRecord record = objectWithRoom(6);
    put(record, node_key::kProtocol, protocol);
    put(record, node_key::kName, std::move(name));
    put(record, node_key::kAddress, std::move(address));
    put(record, node_key::kPort, port);
    return record;
}

NodeRecord ProtoUtils::recordHead(const char *protocol, AuthorityLink &link)
{
    return recordHead(protocol, std::move(link.name), std::move(link.address), link.port);
}

std::optional<std::string> ProtoUtils::nameFromFragment(std::optional<std::string_view> fragment)
{
    if (!fragment)
        return std::string();
    return percentDecodeUtf8(*fragment);
}

nlohmann::ordered_json ProtoUtils::readRawConfig(AuthorityLink &link, std::initializer_list<RawField> fields)
{
    // Each field's parameter, found once. A text that no later field reads moves into the
    // record instead of being copied; a list of more than sixteen fields copies every text.
    constexpr std::size_t kTracked = 16;
    std::array<std::string *, kTracked> found{};
    for (std::size_t i = 0; i < fields.size() && i < kTracked; ++i) {
        const RawField &field = fields.begin()[i];
        if (field.kind != RawField::UserInfo)
            found[i] = const_cast<std::string *>(queryValue(link.query, field.param ? field.param : field.key));
    }
    nlohmann::ordered_json raw = objectWithRoom(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const RawField *field = fields.begin() + i;
        std::string *value = i < kTracked ? found[i]
            : field->kind == RawField::UserInfo
            ? nullptr
            : const_cast<std::string *>(queryValue(link.query, field->param ? field->param : field->key));
        const bool readAgain = value
            && (fields.size() > kTracked || std::find(found.begin() + i + 1, found.end(), value) != found.end());
        const auto text = [&] { return readAgain ? std::string(*value) : std::move(*value); };
        switch (field->kind) {
        case RawField::Text:
            put(raw, field->key, value ? nlohmann::ordered_json(text()) : nlohmann::ordered_json(nullptr));
            break;
        case RawField::TextOr:
            put(raw, field->key, value ? text() : std::string(field->fallback));
            break;
        case RawField::Flag:
            put(raw, field->key, value && (*value == "1" || *value == "true"));
            break;
        case RawField::IfPresent:
            if (value)
                put(raw, field->key, text());
            break;
        case RawField::List: {
            nlohmann::ordered_json list = nullptr;
            if (value) {
                list = nlohmann::ordered_json::array();
                std::size_t start = 0;
                for (std::size_t comma; (comma = value->find(',', start)) != std::string::npos; start = comma + 1)
                    list.push_back(value->substr(start, comma - start));
                list.push_back(value->substr(start));
            }
            put(raw, field->key, std::move(list));
            break;
        }
        case RawField::UserInfo:
            put(raw, field->key, std::move(link.userInfo));
            break;
        }
    }
    return raw;
}

// The result points into text or into storage, so both must outlive it.
std::string_view ProtoUtils::trimmedUtf8(std::string_view text, std::string &storage)
{
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiBlank(text.back()))
        text.remove_suffix(1);
    const auto nonAscii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (text.empty() || (!nonAscii(text.front()) && !nonAscii(text.back())))
        return text;
    // An end outside ASCII may be a blank of another script; Qt decides.
    storage = utf8(textFromUtf8(text).trimmed());
    return storage;
}

std::string ProtoUtils::utf8(QStringView text)
{
    // Links are almost all ASCII: copy those straight, without QByteArray in between.
    const char16_t *chars = text.utf16();
    std::string out(std::size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The first character outside ASCII drops the partial copy and converts the whole text
        // through Qt.
        if (chars[i] >= 0x80)
            return text.toUtf8().toStdString();
        out[std::size_t(i)] = char(chars[i]);
    }
    return out;
}

QString ProtoUtils::redactLinks(const QString &text)
{
    // VMess carries its id inside the Base64 body, the legacy Shadowsocks form its password.
    static const QRegularExpression vmessRe(
        QStringLiteral("\\bvmess://\\S*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfoRe(QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.\\-]*://)[^\\s@/?#]*@"));
    // Covers a body without "@". The lookahead keeps it off links the user info pattern has
    // already rewritten, because their "***" is followed by "@".
    static const QRegularExpression legacySsRe(
        QStringLiteral("\\b(ss://)[^\\s@/?#]+(?=[\\s/?#]|$)"), QRegularExpression::CaseInsensitiveOption);
    // Stops at "&", so the parameters after it survive: "obfs-password=abc&sni=x" becomes
    // "obfs-password=***&sni=x".
    static const QRegularExpression passwordParamRe(
        QStringLiteral("\\b((?:obfs-)?password=)[^&#\\s]*"), QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // VMess links are replaced whole before the other patterns run, as their body has no part to
    // keep.
    out.replace(vmessRe, QStringLiteral("vmess://***"));
    out.replace(userInfoRe, QStringLiteral("\\1***@"));
    out.replace(legacySsRe, QStringLiteral("\\1***"));
    out.replace(passwordParamRe, QStringLiteral("\\1***"));
    return out;
}

} // namespace corvana
