#include "route_table.h"

namespace mockpanel {

void registerGuestRoutes(RouteTable &table)
{
    // Probed by endpoint discovery; the registration form is shaped by it.
    table.get("guest/comm/config", Access::Guest,
        [](const ApiRequest &, PanelContext &ctx) { return Reply::ok(ctx.store.guestConfig()); });
}

} // namespace mockpanel
