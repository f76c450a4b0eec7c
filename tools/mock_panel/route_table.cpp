/*
 * Holds the request field readers, the route list and its lookup, and a rough email check.
 * buildRouteTable() lets each API area append its routes to one table, which find() then scans in
 * registration order. Field readers turn JSON values of differing types into text, so a handler
 * can read a query parameter and a JSON body member the same way.
 */
#include "route_table.h"

namespace mockpanel {

std::string ApiRequest::text(const std::string &key) const
{
    const auto it = fields.find(key);
    if (it == fields.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // Booleans become "1" and "0" rather than the "true" and "false" that dump() would give.
    // Numbers, arrays and objects fall through to dump(), so a list arrives as its JSON text.
    if (it->is_boolean())
        return it->get<bool>() ? "1" : "0";
    return it->dump();
}

std::string ApiRequest::trimmed(const std::string &key) const
{
    const std::string value = text(key);
    const auto first = value.find_first_not_of(" \t\r\n");
    // A blank or empty value has to leave here: first would be npos, and substr() throws for a
    // start beyond the end.
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

void RouteTable::get(std::string path, Access access, Handler handler)
{
    m_routes.push_back({"GET", std::move(path), access, std::move(handler)});
}

void RouteTable::post(std::string path, Access access, Handler handler)
{
    m_routes.push_back({"POST", std::move(path), access, std::move(handler)});
}

RouteTable::Match RouteTable::find(const std::string &method, const std::string &path) const
{
    Match match;
    for (const auto &route : m_routes) {
        if (route.path != path)
            continue;
        // Set before the method is compared and kept while the scan goes on, so a GET on a path
        // registered only for POST ends with pathKnown true and no route. When a method and path
        // are registered twice, the earlier entry wins.
        match.pathKnown = true;
        if (route.method == method) {
            // Points into m_routes, so a later get() or post() may reallocate the vector and leave
            // this pointer dangling. Register all routes before keeping a match.
            match.route = &route;
            return match;
        }
    }
    return match;
}

RouteTable buildRouteTable()
{
    RouteTable table;
    registerGuestRoutes(table);
    registerPassportRoutes(table);
    registerUserRoutes(table);
    registerSubscribeRoutes(table);
    registerAppRoutes(table);
    registerNoticeRoutes(table);
    registerPlanRoutes(table);
    registerOrderRoutes(table);
    registerGiftCardRoutes(table);
    registerTicketRoutes(table);
    return table;
}

bool looksLikeEmail(const std::string &email)
{
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = email.substr(at + 1);
    const auto dot = domain.find('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < domain.size()
        && email.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace mockpanel
