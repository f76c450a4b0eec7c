#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace corvana {

// One proxy server as every later stage reads it: "protocol", "name", "address", "port",
// "uuid" (VMess and VLESS only) and the per-protocol "rawConfig" map. Readers treat it as an
// open map and supply their own fallbacks.
using NodeRecord = nlohmann::ordered_json;
// Kept in the order of the subscription lines or of the panel's list.
using NodeList = std::vector<NodeRecord>;

// Helpers shared by the share-link codecs.
class ProtoUtils
{
public:
    // ---- Reading links -------------------------------------------------------------------

    // Base64 as subscriptions really ship it: surrounding blanks, the URL-safe alphabet and
    // missing padding are accepted; anything else (line breaks included) and text that is not
    // strict UTF-8 gives no value.
    static std::optional<QString> decodeBase64Flex(const QString &text);

    // Percent-decoding into strict UTF-8. A "%" without two hex digits after it, or escapes
    // that do not form UTF-8, give no value. With plusAsSpace (form encoding of queries) a "+"
    // reads as a space; elsewhere it stays a "+".
    static std::optional<QString> percentDecode(const QString &text, bool plusAsSpace = false);

    // A form-encoded query as name → value in first-appearance order; a repeated name keeps its
    // last value, a name without "=" reads as "", an entry with an empty name is skipped. No
    // value when an escape is malformed.
    using QueryItems = std::vector<std::pair<QString, QString>>;
    static std::optional<QueryItems> parseQuery(const QString &query);
    static std::optional<QString> queryValue(const QueryItems &items, const QString &name);

    // "scheme://[userinfo@]host[:port][/path][?query][#fragment]" split as written, nothing
    // decoded. The host is lower-cased and an IPv6 host loses its brackets.
    struct UriParts
    {
        QString scheme;
        QString userInfo;
        QString host;
        std::optional<int> port;
        QString path;
        std::optional<QString> query;
        std::optional<QString> fragment;
    };
    static std::optional<UriParts> splitUri(const QString &uri);

    // The common shape of the authority-based links (VLESS, Trojan, Hysteria2, AnyTLS): a
    // non-empty host and user-info are required; the user-info is kept as written, the
    // fragment is percent-decoded into the name, the query form-decoded.
    struct AuthorityLink
    {
        QString userInfo;
        QString address;
        int port = 0;
        QString name;
        QueryItems query;
    };
    static std::optional<AuthorityLink> readAuthorityLink(const QString &link, int defaultPort = 443);
    // The members every record of such a link starts with: protocol, name, address, port.
    static NodeRecord recordHead(const char *protocol, const AuthorityLink &link);

    // Runs a link reader so that no failure escapes it: outside input must never take the
    // caller down, a link that cannot be read simply has no record.
    template <typename Reader> static std::optional<NodeRecord> guarded(Reader &&reader) noexcept
    {
        try {
            return reader();
        } catch (...) {
            return std::nullopt;
        }
    }

    // ---- JSON values ---------------------------------------------------------------------

    // The text form of a JSON value: a string as it is, anything else as its JSON text.
    static QString jsonText(const nlohmann::ordered_json &value);
    // The value of a member that is present and not null.
    static const nlohmann::ordered_json *member(const nlohmann::ordered_json &object, const char *key);
    // A decimal integer with optional sign and surrounding blanks, nothing else.
    static std::optional<long long> parseInt(const QString &text);

    // A string JSON value, or null when there is none: absent share-link parameters stay
    // visible in the record as nulls.
    static nlohmann::ordered_json stringOrNull(const std::optional<QString> &text);

    // ---- Logging -------------------------------------------------------------------------

    // Text that may hold share links, with credentials masked so it can be logged:
    // "vless://***@host:443…", "vmess://***", "ss://***" for the all-in-one Base64 form.
    static QString redactLinks(const QString &text);
};

} // namespace corvana
