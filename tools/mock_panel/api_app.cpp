#include "route_table.h"

namespace mockpanel {

namespace {

// The client endpoints authenticate by the subscription token in the query rather than by a
// session, the way the panels serve subscription links.
Reply appVersion(const ApiRequest &request, PanelContext &ctx)
{
    const std::string token = request.text("token");
    if (token.empty())
        return Reply::unauthenticated("token is null");
    if (!ctx.store.findOne("users", "token", token))
        return Reply::unauthenticated("token is error");
    return Reply::ok(ctx.store.appVersion());
}

} // namespace

void registerAppRoutes(RouteTable &table)
{
    table.get("client/app/getVersion", Access::Guest, appVersion);
}

} // namespace mockpanel
