#pragma once

#include "base/json_read.h"
#include "nodes/node_record.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana {

// Helpers shared by the share-link codecs.
class ProtoUtils
{
public:
    // ---- Reading links -------------------------------------------------------------------
    //
    // The readers work on the UTF-8 of a link: a link is ASCII apart from names and the odd
    // parameter, and the record wants UTF-8 anyway, so no text is converted twice.

    // Base64 as subscriptions really ship it: surrounding blanks, the URL-safe alphabet and
    // missing padding are accepted; anything else (line breaks included) and text that is not
    // strict UTF-8 gives no value.
    static std::optional<QString> decodeBase64Flex(const QString &text);
    static std::optional<std::string> decodeBase64FlexUtf8(std::string_view text);
    static std::optional<std::string> decodeBase64FlexUtf8(QStringView text);

    // Strict UTF-8: no overlong forms, surrogates, code points above U+10FFFF or cut-off
    // sequences (the rules of the text decoder the client uses everywhere else).
    static bool isUtf8(std::string_view bytes);
    // Text of valid UTF-8, keeping a leading byte-order mark as content (QString::fromUtf8
    // would drop it).
    static QString textFromUtf8(std::string_view bytes);

    // Percent-decoding into strict UTF-8. A "%" without two hex digits after it, or escapes
    // that do not form UTF-8, give no value. With plusAsSpace (form encoding of queries) a "+"
    // reads as a space; elsewhere it stays a "+".
    static std::optional<QString> percentDecode(const QString &text, bool plusAsSpace = false);
    static std::optional<std::string> percentDecodeUtf8(std::string_view text, bool plusAsSpace = false);

    // A form-encoded query as name → value in first-appearance order; a repeated name keeps its
    // last value, a name without "=" reads as "", an entry with an empty name is skipped. No
    // value when an escape is malformed.
    using QueryItems = std::vector<std::pair<std::string, std::string>>;
    static std::optional<QueryItems> parseQuery(std::string_view query);
    // The value of a parameter, or null when the query does not have it.
    static const std::string *queryValue(const QueryItems &items, std::string_view name);

    // "scheme://[userinfo@]host[:port][/path][?query][#fragment]" split as written, nothing
    // decoded; the views point into the link. The host is lower-cased and an IPv6 host loses
    // its brackets.
    struct UriParts
    {
        std::string_view scheme;
        std::string_view userInfo;
        std::string host;
        std::optional<int> port;
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    static std::optional<UriParts> splitUri(std::string_view uri);

    // The common shape of the authority-based links (VLESS, Trojan, Hysteria2, AnyTLS): a
    // non-empty host and user-info are required; the user-info is kept as written, the
    // fragment is percent-decoded into the name, the query form-decoded.
    struct AuthorityLink
    {
        std::string userInfo;
        std::string address;
        int port = 0;
        std::string name;
        QueryItems query;
    };
    static std::optional<AuthorityLink> readAuthorityLink(std::string_view link, int defaultPort = 443);
    // The members every record starts with, in this order: protocol, name, address, port.
    // name and address are texts; taking them as JSON values lets a reader hand over a text
    // value it already holds.
    static NodeRecord recordHead(
        const char *protocol, nlohmann::ordered_json name, nlohmann::ordered_json address, int port);
    // Takes the name and the address out of the link.
    static NodeRecord recordHead(const char *protocol, AuthorityLink &link);
    // The name part of a link: the fragment percent-decoded ("+" stays "+"); "" without one,
    // no value when an escape is malformed.
    static std::optional<std::string> nameFromFragment(std::optional<std::string_view> fragment);

    // One rawConfig entry of an authority link and where it comes from.
    struct RawField
    {
        enum Kind {
            Text, // the parameter's text, null when absent
            TextOr, // the parameter's text, fallback when absent
            Flag, // true exactly when the parameter is "1" or "true"
            IfPresent, // the parameter's text; the key is left out when absent
            List, // the parameter split on ",", null when absent
            UserInfo, // the link's user-info as written
        };
        const char *key;
        Kind kind = Text;
        const char *param = nullptr; // the parameter's name when it differs from key
        const char *fallback = nullptr;
    };
    // rawConfig of an authority link, the fields in the order given. The texts are moved out
    // of the link (a parameter that a later field reads again is copied), so the link is
    // spent afterwards.
    static nlohmann::ordered_json readRawConfig(AuthorityLink &link, std::initializer_list<RawField> fields);

    // Blanks as QString::trimmed() knows them, removed from both ends of UTF-8 text. The view
    // points into text, or into storage when a blank outside ASCII had to be removed.
    static std::string_view trimmedUtf8(std::string_view text, std::string &storage);
    // Calls `each` with every non-blank line of `text`: lines end at any run of CR and LF and
    // are trimmed as trimmedUtf8 trims (`storage` as there).
    template <typename Each> static void forEachLine(std::string_view text, std::string &storage, Each &&each)
    {
        std::size_t start = 0;
        while (start < text.size()) {
            // memchr is vectorised; lines are long and breaks rare.
            const auto *lf = static_cast<const char *>(std::memchr(text.data() + start, '\n', text.size() - start));
            std::size_t end = lf ? std::size_t(lf - text.data()) : text.size();
            if (const auto *cr = static_cast<const char *>(std::memchr(text.data() + start, '\r', end - start)))
                end = std::size_t(cr - text.data());
            const std::string_view line = trimmedUtf8(text.substr(start, end - start), storage);
            start = end + 1;
            if (!line.empty())
                each(line);
        }
    }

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

    // ---- Building records ----------------------------------------------------------------

    // Appends a member that the object does not have yet, without looking for it first: the
    // readers write each key of a record once, in a fixed order.
    static void put(nlohmann::ordered_json &object, const char *key, nlohmann::ordered_json value)
    {
        auto &members = static_cast<nlohmann::ordered_json::object_t::Container &>(
            object.get_ref<nlohmann::ordered_json::object_t &>());
        members.emplace_back(key, std::move(value));
    }
    // An empty object with room for count members.
    static nlohmann::ordered_json objectWithRoom(std::size_t count)
    {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object.get_ref<nlohmann::ordered_json::object_t &>().reserve(count);
        return object;
    }

    // UTF-8 of a text as std::string, the form JSON values hold.
    static std::string utf8(QStringView text);

    // ---- Writing links from panel nodes ---------------------------------------------------

    // The first of the keys whose value is a JSON object, copied; no value when none is.
    static std::optional<nlohmann::ordered_json> nestedMap(
        const nlohmann::ordered_json &node, std::initializer_list<const char *> keys);

    // An IPv6 literal gets its brackets; host names, IPv4 and bracketed hosts stay as they are.
    static QString formatHost(const QString &host);
    // "key=value" pairs joined with "&", in the map's order. Null and empty values are left
    // out, so a parameter that a node does not set never appears at all.
    static QString buildQuery(const QueryMap &query);
    // The transport parameters of a V2Board node ("network" with its "network_settings").
    static void configureNetworkSettings(const PanelNode &node, QueryMap &query);
    // The "ech" parameter from a node's TLS settings: the fixed Cloudflare value for
    // "cloudflare", the node's own configuration for "custom", nothing otherwise.
    static void addEchParameter(const nlohmann::ordered_json &tlsSettings, QueryMap &query);
    // "vless://" + credential + "@" + host + ":" + port + "?" + query + "#" + encoded name.
    static QString buildUriString(const QString &credential, const PanelNode &node, const QueryMap &query);
    // The same shape for any scheme and separator ("?" or "/?").
    static QString authorityLink(std::string_view scheme, std::string_view credential, const PanelNode &node,
        std::string_view separator, const QueryMap &query);
    // An empty query map with room for the parameters a converter writes.
    static QueryMap newQuery();

    // Query-component encoding: letters, digits and "-._~" stay, a space becomes "+", every
    // other UTF-8 byte becomes "%XX" (upper-case hex).
    static QString encodeQueryComponent(const QString &text);
    // encodeURIComponent: letters, digits and "-_.!~*'()" stay, every other UTF-8 byte becomes
    // "%XX". A "+" is encoded, so a name survives the fragment decoding of the parsers.
    static QString encodeUriComponent(const QString &text);

    // The converters assemble links from the UTF-8 text that the JSON already holds and make
    // one QString at the end; these are the byte-level forms of the helpers above.
    static void appendQueryComponent(std::string &out, std::string_view text);
    static void appendUriComponent(std::string &out, std::string_view text);
    static std::string formatHostUtf8(std::string_view host);
    static std::string queryUtf8(const QueryMap &query);
    static void appendQuery(std::string &out, const QueryMap &query);
    // formatHost(text of "host") + ":" + text of "port".
    static void appendServerPart(std::string &out, const PanelNode &node);
    // "#" + the encoded text of "name".
    static void appendNamePart(std::string &out, const PanelNode &node);

    // A list's elements as texts joined with ","; any other value as it is.
    static nlohmann::ordered_json joinedList(const nlohmann::ordered_json &value);

    // ---- Logging -------------------------------------------------------------------------

    // Text that may hold share links, with credentials masked so it can be logged:
    // "vless://***@host:443…", "vmess://***", "ss://***" for the all-in-one Base64 form.
    static QString redactLinks(const QString &text);
};

} // namespace corvana
