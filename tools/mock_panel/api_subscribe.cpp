#include "records.h"
#include "route_table.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace mockpanel {

namespace {

// ---- Share links as the panel publishes them in the subscription download -----------------

std::string uriComponent(const std::string &text)
{
    static const char *const hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would be an invalid argument to isalnum and a negative
    // index into hex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c))
            out += char(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// The URL-safe form uses - and _ and drops the = padding, so it can stand in front of the @ of a
// link.
std::string base64(const std::string &text, bool urlSafe = false)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    return (urlSafe ? bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) : bytes.toBase64())
        .toStdString();
}

// Text is returned without quotes, null as empty, and other values as their JSON form: 443 gives
// "443", true gives "true".
std::string text(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

// A missing key, a null value and a parent that is not an object all come back as empty text,
// which lets shareLink read optional settings without checks.
std::string member(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it == object.end() ? std::string() : text(*it);
}

const Json &object(const Json &parent, const char *key)
{
    // Static so that a reference can be returned when there is nothing to refer to. Callers keep
    // these references, so a local object would dangle.
    static const Json empty = Json::object();
    if (!parent.is_object())
        return empty;
    const auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? *it : empty;
}

std::string hostPort(const Json &server)
{
    std::string host = member(server, "host");
    // A colon in the host means IPv6, which needs brackets to keep its colons apart from the port:
    // "::1" with 443 gives "[::1]:443".
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return host + ":" + member(server, "port");
}

// Drops items with empty values, and the first one kept gets the "?". With type empty, sni "a.b"
// and fp "x" the result is "?sni=a.b&fp=x". With nothing kept it is empty, so the link has no
// stray "?".
std::string query(std::initializer_list<std::pair<const char *, std::string>> items)
{
    std::string out;
    for (const auto &[key, value] : items) {
        if (value.empty())
            continue;
        out += (out.empty() ? "?" : "&") + std::string(key) + "=" + uriComponent(value);
    }
    return out;
}

// Shadowsocks 2022 keys as the panel derives them: a server key from the node's creation time
// and a user key from the uuid.
std::string ss2022Password(const std::string &cipher, const std::string &uuid, const Json &createdAt)
{
    // The cipher fixes the key size: 16 bytes for AES-128, 32 for the others.
    const std::size_t length = cipher == "2022-blake3-aes-128-gcm" ? 16 : 32;
    // The hex digits themselves serve as key bytes, not the 16 raw bytes of the MD5 digest. Hex
    // gives 32 characters, enough for either length.
    const std::string digest
        = QCryptographicHash::hash(QByteArray::fromStdString(text(createdAt)), QCryptographicHash::Md5)
              .toHex()
              .toStdString();
    // Server key first, then user key, split by a colon. A 36-character uuid is cut to its first
    // 16 or 32 characters, hyphens included.
    return base64(digest.substr(0, length)) + ":" + base64(uuid.substr(0, std::min(length, uuid.size())));
}

// Builds one link from the server's "v2board" settings, with the user's uuid as the credential. An
// unknown type gives empty text, which clientSubscribe leaves out of the download.
std::string shareLink(const Json &server, const std::string &uuid)
{
    const std::string type = member(server, "type");
    const Json &v2 = object(server, "v2board");
    const std::string name = "#" + uriComponent(member(server, "name"));
    // Settings occur in snake case or camel case. The snake-case key wins whenever it is present,
    // even if its value is not an object.
    const Json &tls = v2.contains("tls_settings") ? object(v2, "tls_settings") : object(v2, "tlsSettings");
    const Json &network
        = v2.contains("network_settings") ? object(v2, "network_settings") : object(v2, "networkSettings");

    if (type == "vmess") {
        // A vmess link is Base64 of a JSON object rather than a URI with a query. Going through
        // member() turns the port into text, and absent settings stay as empty strings.
        Json link = Json::object();
        link["v"] = "2";
        link["ps"] = member(server, "name");
        link["add"] = member(server, "host");
        link["port"] = member(server, "port");
        link["id"] = uuid;
        link["aid"] = "0";
        link["scy"] = "auto";
        link["net"] = member(v2, "network");
        link["type"] = "none";
        link["host"] = member(object(network, "headers"), "Host");
        link["path"] = member(network, "path");
        link["tls"] = member(v2, "tls") == "1" ? "tls" : "";
        link["sni"] = member(tls, "serverName");
        return "vmess://" + base64(link.dump());
    }
    if (type == "vless") {
        // The stored mode is 1 for TLS and 2 for Reality. Any other value yields empty text, so
        // query leaves "security" out.
        const std::string mode = member(v2, "tls");
        return "vless://" + uuid + "@" + hostPort(server)
            + query({{"type", member(v2, "network")}, {"encryption", "none"},
                {"security",
                    mode == "2"       ? "reality"
                        : mode == "1" ? "tls"
                                      : ""},
                {"sni", member(tls, "server_name")}, {"fp", member(tls, "fingerprint")},
                {"pbk", member(tls, "public_key")}, {"sid", member(tls, "short_id")}, {"flow", member(v2, "flow")},
                {"path", member(network, "path")}, {"host", member(object(network, "headers"), "Host")}})
            + name;
    }
    if (type == "trojan") {
        return "trojan://" + uuid + "@" + hostPort(server)
            + query({{"allowInsecure", member(v2, "allow_insecure")}, {"sni", member(v2, "server_name")},
                {"type", member(v2, "network")}, {"serviceName", member(network, "serviceName")}})
            + name;
    }
    if (type == "shadowsocks") {
        const std::string cipher = member(v2, "cipher");
        // The 2022 ciphers need keys of a fixed length, so the password is derived; older ciphers
        // take the uuid as it is. serverForDialect derives the same password for XBoard, and the
        // two must stay in step.
        const std::string password = cipher.find("2022-blake3") != std::string::npos
            ? ss2022Password(cipher, uuid, server.value("created_at", Json()))
            : uuid;
        return "ss://" + base64(cipher + ":" + password, true) + "@" + hostPort(server) + name;
    }
    if (type == "hysteria") {
        return "hysteria2://" + uuid + "@" + hostPort(server)
            + query({{"sni", member(tls, "server_name")}, {"insecure", member(tls, "allow_insecure")},
                {"obfs", member(v2, "obfs")}, {"obfs-password", member(v2, "obfs_password")},
                {"mport", member(server, "ports")}})
            + name;
    }
    if (type == "anytls") {
        return "anytls://" + uuid + "@" + hostPort(server)
            + query({{"sni", member(tls, "server_name")}, {"insecure", member(tls, "allow_insecure")}}) + name;
    }
    // The uuid fills both the user and the password position.
    if (type == "tuic") {
        return "tuic://" + uuid + ":" + uuid + "@" + hostPort(server)
            + query({{"sni", member(v2, "server_name")}, {"congestion_control", member(v2, "congestion_control")}})
            + name;
    }
    return {};
}

// The informational pseudo-nodes that panels put at the top of a subscription.
std::string infoLink(const std::string &title)
{
    return "ss://" + base64("aes-256-gcm:corvana-info", true) + "@127.0.0.1:1#" + uriComponent(title);
}

// Counts in units of 1024 cubed: 1610612736 bytes print as "1.50 GB".
std::string gigabytes(std::int64_t bytes)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f GB", double(bytes) / (1024.0 * 1024.0 * 1024.0));
    return buffer;
}

std::string dateText(std::int64_t unixTime)
{
    const std::time_t time = unixTime;
    std::tm parts{};
    // UTC, so the printed day does not depend on the machine's time zone.
    gmtime_r(&time, &parts);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &parts);
    return buffer;
}

// ---- The user's subscription ----------------------------------------------------------------

bool hasActivePlan(const Json &user)
{
    if (!user.value("plan_id", Json()).is_number_integer())
        return false;
    const Json expiry = user.value("expired_at", Json());
    return !expiry.is_number_integer() || expiry.get<std::int64_t>() > DataStore::currentTime();
}

std::int64_t integer(const Json &user, const char *key)
{
    const Json value = user.value(key, Json());
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// Panels publish the download under "<api>/client/subscribe?token=T" unless the operator set a
// subscribe path of their own, which takes the token as its last segment ("/s/T").
std::string subscribeUrl(const PanelContext &ctx, const std::string &token)
{
    if (ctx.store.setting("subscribe_path") == "s")
        return ctx.origin + "/s/" + token;
    return ctx.apiBase + "client/subscribe?token=" + token;
}

Reply getSubscribe(const ApiRequest &request, PanelContext &ctx)
{
    const Json &user = *ctx.store.userById(request.userId);
    Json data = Json::object();
    data["plan_id"] = user.value("plan_id", Json());
    data["token"] = user.value("token", Json());
    data["expired_at"] = user.value("expired_at", Json());
    data["u"] = user.value("u", Json(0));
    data["d"] = user.value("d", Json(0));
    data["transfer_enable"] = user.value("transfer_enable", Json(0));
    data["device_limit"] = nullptr;
    data["email"] = user.value("email", Json());
    data["uuid"] = user.value("uuid", Json());
    const Json planId = user.value("plan_id", Json());
    const Json *plan = planId.is_null() ? nullptr : ctx.store.findOne("plans", "id", planId);
    data["plan"] = plan ? planForDialect(*plan, ctx.dialect) : Json(nullptr);
    data["subscribe_url"] = subscribeUrl(ctx, text(user.value("token", Json())));
    data["reset_day"] = plan ? user.value("reset_day", Json()) : Json(nullptr);
    return Reply::ok(std::move(data));
}

Json serverForDialect(const Json &server, const DataStore &store, Dialect dialect, const std::string &uuid)
{
    Json out = Json::object();
    const auto copy = [&](const char *key) { out[key] = server.value(key, Json()); };
    // Current XBoard sends its node resource, without anything to connect with; older XBoard
    // versions and V2Board send whole nodes. The setting picks the other form for a dialect.
    const Json details = store.setting("server_fetch_details");
    const bool whole = details.is_boolean() ? details.get<bool>() : dialect == Dialect::V2Board;
    if (!whole) {
        for (const char *key : {"id", "type"})
            copy(key);
        const Json &settings = object(server, "protocol_settings");
        out["version"] = settings.contains("version") ? settings["version"] : Json(nullptr);
        for (const char *key : {"name", "rate", "tags", "is_online"})
            copy(key);
        out["cache_key"] = member(server, "type") + "-" + member(server, "id") + "-" + member(server, "updated_at")
            + "-" + member(server, "is_online");
        out["last_check_at"] = DataStore::currentTime() - 30;
        return out;
    }
    if (dialect == Dialect::V2Board) {
        for (const char *key : {"id", "type", "name", "host", "port"})
            copy(key);
        out["server_port"] = server.value("port", Json());
        for (const char *key : {"tags", "rate", "is_online", "created_at"})
            copy(key);
        out["group_id"] = Json::array({1});
        out["show"] = 1;
        out["cache_key"] = member(server, "type") + "-" + member(server, "id") + "-" + member(server, "updated_at");
        out["last_check_at"] = DataStore::currentTime() - 30;
        for (const auto &[key, value] : object(server, "v2board").items())
            out[key] = value;
        return out;
    }
    for (const char *key : {"id", "type", "name", "rate", "tags", "is_online", "host", "port"})
        copy(key);
    out["server_port"] = server.value("port", Json());
    out["cache_key"] = member(server, "type") + "-" + member(server, "id");
    out["last_check_at"] = DataStore::currentTime() - 30;
    if (server.contains("ports"))
        out["ports"] = server["ports"];
    out["protocol_settings"] = server.value("protocol_settings", Json::object());
    const std::string cipher = member(object(server, "protocol_settings"), "cipher");
    if (cipher.find("2022-blake3") != std::string::npos)
        out["password"] = ss2022Password(cipher, uuid, server.value("created_at", Json()));
    return out;
}

Reply serverFetch(const ApiRequest &request, PanelContext &ctx)
{
    const Json &user = *ctx.store.userById(request.userId);
    Json list = Json::array();
    // Without an active plan the answer is a successful empty list, not an error.
    if (hasActivePlan(user)) {
        const std::string uuid = text(user.value("uuid", Json()));
        for (const Json &server : ctx.store.collection("servers"))
            list.push_back(serverForDialect(server, ctx.store, ctx.dialect, uuid));
    }
    return Reply::ok(std::move(list));
}

// The download behind `subscribe_url`: Base64 of the share links, one a line, like the
// general-purpose subscription of the real panels.
Reply clientSubscribe(const ApiRequest &request, PanelContext &ctx)
{
    const std::string token = request.text("token");
    // An empty token is turned away before the lookup, so it cannot match a record that has an
    // empty token. The token is the sole credential on this route.
    Json *user = token.empty() ? nullptr : ctx.store.findOne("users", "token", token);
    if (!user)
        return Reply::text(403, "application/json", R"({"message":"token is error"})");
    std::string lines;
    if (hasActivePlan(*user)) {
        // Uploads and downloads both count against the allowance. With 100 GB allowed, 30 up and
        // 80 down, left is -10 GB and is shown as "0.00 GB".
        const std::int64_t left = integer(*user, "transfer_enable") - integer(*user, "u") - integer(*user, "d");
        lines += infoLink("剩余流量：" + gigabytes(std::max<std::int64_t>(left, 0))) + "\r\n";
        if (const Json resetDay = user->value("reset_day", Json()); resetDay.is_number_integer())
            lines += infoLink("距离下次重置流量：" + resetDay.dump() + " 天") + "\r\n";
        const Json expiry = user->value("expired_at", Json());
        lines
            += infoLink("套餐到期：" + (expiry.is_number_integer() ? dateText(expiry.get<std::int64_t>()) : "长期有效"))
            + "\r\n";
        const std::string uuid = text(user->value("uuid", Json()));
        for (const Json &server : ctx.store.collection("servers")) {
            const std::string link = shareLink(server, uuid);
            if (!link.empty())
                lines += link + "\r\n";
        }
    }
    // Reached with no lines too when the plan is inactive, so the client gets status 200 with an
    // empty body.
    return Reply::text(200, "text/plain; charset=utf-8", base64(lines));
}

} // namespace

// The download is open to guests because subscription clients send the token in the URL and no
// session.
void registerSubscribeRoutes(RouteTable &table)
{
    table.get("user/getSubscribe", Access::User, getSubscribe);
    table.get("user/server/fetch", Access::User, serverFetch);
    table.get("client/subscribe", Access::Guest, clientSubscribe);
}

} // namespace mockpanel
