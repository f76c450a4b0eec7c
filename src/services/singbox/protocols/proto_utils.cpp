/*
 * Parses share links and their encoded parts strictly, and offers small JSON and logging helpers
 * to the protocol readers. A link is first split while still encoded, and only then are its name
 * and query decoded, so escaped delimiters cannot shift the boundaries. Decoding goes through
 * bytes and ends in a strict UTF-8 check. Malformed input gives an empty optional, which the link
 * readers pass upwards, so one bad escape in the name or query rejects the whole link. The
 * functions share no mutable state.
 */
#include "services/singbox/protocols/proto_utils.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace corvana {

namespace {

// The six-bit value of a character in the standard alphabet, or -1. "=" also gives -1, so the
// decoder handles padding before it calls this.
int base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// Standard alphabet with exact padding: "=" only at the end of the last quad, one or two of
// them. Qt's decoder forgives too much (stray padding, skipped characters) to tell a Base64
// subscription from a plain one.
std::optional<QByteArray> decodeBase64Strict(const QString &text)
{
    // Empty text passes this test and decodes to an empty array, not to a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype quad = 0; quad < text.size(); quad += 4) {
        const bool last = quad + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = text[quad + i].unicode();
            if (c == u'=') {
                // Padding may only fill the third and fourth place of the final quad.
                if (!last || i < 2)
                    return std::nullopt;
                ++padding;
                values[i] = 0;
                continue;
            }
            // A character after padding, as in "AB=C".
            if (padding > 0)
                return std::nullopt;
            values[i] = base64Value(c);
            if (values[i] < 0)
                return std::nullopt;
        }
        // Four six-bit values make 24 bits, cut into three bytes; each "=" drops one byte from the
        // end. "TWE=" gives 19, 22, 4 and 0, which is 0x4D6100: the bytes 4D and 61 are kept,
        // reading "Ma".
        const quint32 bits
            = quint32(values[0]) << 18 | quint32(values[1]) << 12 | quint32(values[2]) << 6 | quint32(values[3]);
        out.append(char(bits >> 16 & 0xFF));
        if (padding < 2)
            out.append(char(bits >> 8 & 0xFF));
        if (padding < 1)
            out.append(char(bits & 0xFF));
    }
    return out;
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end is an error, not something to wait for. A
    // leading byte-order mark is content here, not a hint to drop.
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Changes only A to Z, so the result depends on no locale and other letters in a host stay as they
// are.
QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

// An empty name passes; the link readers reject an empty host themselves.
bool isValidRegName(const QString &host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20 || c == u'[' || c == u']' || c == u'@' || c == u':')
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> ProtoUtils::decodeBase64Flex(const QString &text)
{
    QString normalized = text.trimmed();
    normalized.replace(QLatin1Char('-'), QLatin1Char('+'));
    normalized.replace(QLatin1Char('_'), QLatin1Char('/'));
    // Restores missing padding. A length that no encoding can have still fails later: "ABCDE"
    // becomes "ABCDE===", whose second quad has "=" in its second place.
    while (normalized.size() % 4 != 0)
        normalized.append(QLatin1Char('='));
    const auto bytes = decodeBase64Strict(normalized);
    if (!bytes)
        return std::nullopt;
    return decodeUtf8Strict(*bytes);
}

std::optional<QString> ProtoUtils::percentDecode(const QString &text, bool plusAsSpace)
{
    // Nothing to decode, so the text is returned without the round trip through UTF-8.
    if (!text.contains(QLatin1Char('%')) && !(plusAsSpace && text.contains(QLatin1Char('+'))))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype plainStart = 0;
    // Appends the unescaped run since the last escape as UTF-8. Converting whole runs keeps
    // surrogate pairs together, which a conversion per QChar would break.
    const auto flushPlain = [&](qsizetype end) {
        if (end > plainStart)
            bytes.append(QStringView(text).mid(plainStart, end - plainStart).toUtf8());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            flushPlain(i);
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1].unicode());
            const int low = hexValue(text[i + 2].unicode());
            if (high < 0 || low < 0)
                return std::nullopt;
            // Collected as a byte, because one character may span several escapes: "%C3%A9" is a
            // single "é". Validity can therefore be judged only once all bytes are joined.
            bytes.append(char(high << 4 | low));
            i += 2;
            plainStart = i + 1;
        } else if (plusAsSpace && c == u'+') {
            flushPlain(i);
            bytes.append(' ');
            plainStart = i + 1;
        }
    }
    flushPlain(text.size());
    return decodeUtf8Strict(bytes);
}

std::optional<ProtoUtils::QueryItems> ProtoUtils::parseQuery(const QString &query)
{
    QueryItems items;
    for (const QString &entry : query.split(QLatin1Char('&'))) {
        if (entry.isEmpty())
            continue;
        // Only the first "=" separates, so a value may contain more of them. Decoding comes after
        // the split, which keeps "%26" and "%3D" inside their name or value.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq == 0)
            continue;
        const auto name = percentDecode(eq < 0 ? entry : entry.left(eq), true);
        const auto value = eq < 0 ? std::optional<QString>(QString()) : percentDecode(entry.mid(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        // Names are compared decoded, so "a" and "%61" are the same. A repeat overwrites in place:
        // "a=1&b&a=2" gives a=2, then b with an empty value.
        auto existing = std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.first == *name; });
        if (existing != items.end())
            existing->second = *value;
        else
            items.emplace_back(*name, *value);
    }
    return items;
}

std::optional<QString> ProtoUtils::queryValue(const QueryItems &items, const QString &name)
{
    for (const auto &[key, value] : items) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Cuts the parts off from the back: fragment, query, path, then user-info and port. The order
// matters, since a fragment may contain "?" and "/", and a query may contain "/".
std::optional<ProtoUtils::UriParts> ProtoUtils::splitUri(const QString &uri)
{
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*)://"));
    const auto schemeMatch = schemeRe.match(uri);
    if (!schemeMatch.hasMatch())
        return std::nullopt;

    UriParts parts;
    parts.scheme = schemeMatch.captured(1);
    QString rest = uri.mid(schemeMatch.capturedLength());

    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        // Present but empty differs from absent: "#" at the end gives an empty fragment, no "#"
        // gives none.
        parts.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    if (slash >= 0)
        parts.path = rest.mid(slash);

    // The last "@" ends the user-info, so an unescaped "@" in a password stays with the password.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        parts.userInfo = authority.left(at);
        authority.remove(0, at + 1);
    }

    QString portText;
    bool hasPortSeparator = false;
    // Brackets shield the colons of an IPv6 address from the port search: "[::1]:443" gives host
    // "::1" and port 443. Only a port may follow the closing bracket.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString literal = authority.mid(1, close - 1);
        if (QHostAddress(literal).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        parts.host = asciiLower(literal);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            hasPortSeparator = true;
            portText = after.mid(1);
        }
    } else {
        // An IPv6 address without brackets does not get through: "::1" is cut at its first colon,
        // and the port text ":1" is not a number.
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            hasPortSeparator = true;
            portText = authority.mid(colon + 1);
            authority.truncate(colon);
        }
        if (!isValidRegName(authority))
            return std::nullopt;
        parts.host = asciiLower(authority);
    }

    // A bare colon, as in "host:", counts as no port, leaving the default to the caller.
    if (hasPortSeparator && !portText.isEmpty()) {
        int port = 0;
        for (const QChar c : portText) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            port = port * 10 + (c.unicode() - u'0');
            // Tested after each digit, so a long run of digits stops before the int can overflow.
            if (port > 65535)
                return std::nullopt;
        }
        parts.port = port;
    }
    return parts;
}

// The JSON type keeps insertion order, so these members come first in the record and whatever a
// reader adds follows them.
NodeRecord ProtoUtils::recordHead(const char *protocol, const AuthorityLink &link)
{
    NodeRecord record = NodeRecord::object();
    record["protocol"] = protocol;
    record["name"] = link.name.toStdString();
    record["address"] = link.address.toStdString();
    record["port"] = link.port;
    return record;
}

std::optional<ProtoUtils::AuthorityLink> ProtoUtils::readAuthorityLink(const QString &link, int defaultPort)
{
    const auto parts = splitUri(link);
    if (!parts || parts->host.isEmpty() || parts->userInfo.isEmpty())
        return std::nullopt;
    AuthorityLink out;
    out.userInfo = parts->userInfo;
    out.address = parts->host;
    // The default replaces only a missing port; an explicit 0 is kept.
    out.port = parts->port.value_or(defaultPort);
    if (parts->fragment) {
        // Decoded without the form rule, so a "+" in a name stays a "+".
        const auto name = percentDecode(*parts->fragment);
        if (!name)
            return std::nullopt;
        out.name = *name;
    }
    if (parts->query) {
        auto query = parseQuery(*parts->query);
        if (!query)
            return std::nullopt;
        out.query = std::move(*query);
    }
    return out;
}

QString ProtoUtils::jsonText(const nlohmann::ordered_json &value)
{
    // Strings are taken out directly because dump() would add quotes and escapes. A number such as
    // 443 becomes "443", and null becomes "null".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The result points into the given object and is valid only as long as that member is neither
// removed nor moved. Anything but an object has no members and gives a null pointer.
const nlohmann::ordered_json *ProtoUtils::member(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<long long> ProtoUtils::parseInt(const QString &text)
{
    static const QRegularExpression intRe(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!intRe.match(trimmed).hasMatch())
        return std::nullopt;
    // The pattern has already settled the syntax; this conversion can still fail on a number
    // outside the 64-bit range.
    bool ok = false;
    const long long value = trimmed.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// An empty string stays an empty string; only an absent one becomes null.
nlohmann::ordered_json ProtoUtils::stringOrNull(const std::optional<QString> &text)
{
    if (!text)
        return nullptr;
    return text->toStdString();
}

QString ProtoUtils::redactLinks(const QString &text)
{
    // VMess carries its id inside the Base64 body, the legacy Shadowsocks form its password.
    static const QRegularExpression vmessRe(
        QStringLiteral("\\bvmess://\\S*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfoRe(QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.\\-]*://)[^\\s@/?#]*@"));
    // The lookahead demands that the body ends at a blank, "/", "?", "#" or the end of the text. A
    // form with "@" does not match, so the server after an already masked user-info stays
    // readable.
    static const QRegularExpression legacySsRe(
        QStringLiteral("\\b(ss://)[^\\s@/?#]+(?=[\\s/?#]|$)"), QRegularExpression::CaseInsensitiveOption);
    // Covers "obfs-password=" as well; the value ends at "&", "#" or a blank, so the parameters
    // after it remain.
    static const QRegularExpression passwordParamRe(
        QStringLiteral("\\b((?:obfs-)?password=)[^&#\\s]*"), QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(vmessRe, QStringLiteral("vmess://***"));
    out.replace(userInfoRe, QStringLiteral("\\1***@"));
    out.replace(legacySsRe, QStringLiteral("\\1***"));
    out.replace(passwordParamRe, QStringLiteral("\\1***"));
    return out;
}

} // namespace corvana
