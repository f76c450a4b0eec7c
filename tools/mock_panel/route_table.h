#pragma once

#include "data_store.h"
#include "dialect.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mockpanel {

// One API request as the handlers see it: already decrypted, parsed and authenticated.
struct ApiRequest
{
    std::string method; // "GET", "POST", …
    std::string path; // relative to the prefix, e.g. "user/info"
    Json fields = Json::object(); // query parameters, then the body's members over them
    std::string token; // the Authorization header without a "Bearer " scheme word
    std::int64_t userId = 0; // the signed-in user on routes with Access::User

    // The field as text: texts as they are, numbers in decimal, "" when missing or null.
    std::string text(const std::string &key) const;
    // A text field after trimming blanks, the way the panels read form input.
    std::string trimmed(const std::string &key) const;
};

// What a handler answers; the dialect turns it into status and envelope.
struct Reply
{
    std::optional<FailureKind> failure;
    Json data;
    std::string message;
    // Sent as it stands, outside the dialect's envelope and never encrypted (subscription
    // downloads are plain text on the real panels too).
    struct Raw
    {
        int status = 200;
        std::string contentType;
        std::string body;
    };
    std::optional<Raw> raw;
    // Members sent beside "data" in the success envelope, as some endpoints of the real panels
    // do (checkout's "type", the legacy gift-card answer's "type" and "value").
    Json beside = Json::object();

    static Reply ok(Json data) { return {std::nullopt, std::move(data), {}, {}, Json::object()}; }
    static Reply okWith(Json data, Json beside)
    {
        Reply reply = ok(std::move(data));
        reply.beside = std::move(beside);
        return reply;
    }
    static Reply error(std::string message)
    {
        return {FailureKind::Business, nullptr, std::move(message), {}, Json::object()};
    }
    static Reply invalid(std::string message)
    {
        return {FailureKind::Validation, nullptr, std::move(message), {}, Json::object()};
    }
    static Reply unauthenticated(std::string message = "未登录或登陆已过期")
    {
        return {FailureKind::Unauthenticated, nullptr, std::move(message), {}, Json::object()};
    }
    static Reply text(int status, std::string contentType, std::string body)
    {
        return {std::nullopt, nullptr, {}, Raw{status, std::move(contentType), std::move(body)}, Json::object()};
    }
};

// What handlers may touch besides the request.
struct PanelContext
{
    DataStore &store;
    Dialect dialect;
    // "http://127.0.0.1:PORT/<prefix>": where links handed out by the panel point.
    std::string apiBase;
    // "http://127.0.0.1:PORT": for links to the mock's own pages (payment page, notice images).
    std::string origin;
    // One line to standard output (mailed codes reach the demo user this way).
    std::function<void(const std::string &)> printLine;
};

enum class Access {
    Guest, // no token needed
    User, // a valid session token; ApiRequest::userId is set
};

using Handler = std::function<Reply(const ApiRequest &, PanelContext &)>;

struct Route
{
    std::string method;
    std::string path;
    Access access;
    Handler handler;
};

// Exact-path routing. Each area of the API registers its routes from its own file
// (api_guest.cpp, api_passport.cpp, api_user.cpp, …); a new area adds one register function
// below and one call in buildRouteTable().
class RouteTable
{
public:
    void get(std::string path, Access access, Handler handler);
    void post(std::string path, Access access, Handler handler);

    struct Match
    {
        const Route *route = nullptr;
        bool pathKnown = false; // true with no route: the path exists under another method
    };
    Match find(const std::string &method, const std::string &path) const;

    const std::vector<Route> &routes() const { return m_routes; }

private:
    std::vector<Route> m_routes;
};

void registerGuestRoutes(RouteTable &table);
void registerPassportRoutes(RouteTable &table);
void registerUserRoutes(RouteTable &table);
void registerSubscribeRoutes(RouteTable &table);
void registerAppRoutes(RouteTable &table);
void registerNoticeRoutes(RouteTable &table);
void registerPlanRoutes(RouteTable &table);
void registerOrderRoutes(RouteTable &table);
void registerGiftCardRoutes(RouteTable &table);
void registerTicketRoutes(RouteTable &table);

RouteTable buildRouteTable();

// "name@domain" with something on both sides and a dot in the domain; the panels' own
// validation is no stricter in practice.
bool looksLikeEmail(const std::string &email);

} // namespace mockpanel
