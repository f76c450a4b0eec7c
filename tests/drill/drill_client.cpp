// corvana-drill-client: the client itself (`corvana::runClient`, the same start-up, window,
// tray, core and system proxy) with endpoint discovery pointed at one local panel, for the
// process-level drills that signal and kill it. A test-only executable: the product's panel
// address is build configuration.
//
//   CORVANA_DRILL_PANEL=http://127.0.0.1:PORT   the panel discovery probes (required)
//   CORVANA_DRILL_SYSTEM_PROXY=1                 once the home tab has the core running, switch
//                                                the system proxy on as the home switch does

#include "app/application.h"
#include "app/startup_app.h"
#include "config/build_config.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "services/api_discovery.h"
#include "services/panel_access.h"

#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

namespace {

// Once per home tab: the first time its core runs, the system proxy goes on.
void switchProxyOnWhenConnected(DashboardState &dashboard)
{
    auto watched = std::make_shared<QPointer<HomePageState>>();
    QObject::connect(&dashboard, &DashboardState::homeChanged, &dashboard, [&dashboard, watched] {
        HomePageState *home = dashboard.home();
        if (!home || *watched == home)
            return;
        *watched = home;
        auto done = std::make_shared<bool>(false);
        auto switchOn = [home, done] {
            if (*done || !home->coreRunning() || home->systemProxyOn())
                return;
            *done = true;
            // Queued, as a click after the card shows the connection: not from inside the
            // connect flow's own change notification.
            QMetaObject::invokeMethod(home, &HomePageState::toggleHttpProxy, Qt::QueuedConnection);
        };
        QObject::connect(home, &HomePageState::coreRunningChanged, home, switchOn);
        QObject::connect(home, &HomePageState::systemProxyOnChanged, home, switchOn);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    const QString panel = qEnvironmentVariable("CORVANA_DRILL_PANEL");
    if (panel.isEmpty()) {
        std::fputs("corvana-drill-client: set CORVANA_DRILL_PANEL to the panel's address\n", stderr);
        return 2;
    }
    const bool systemProxy = qEnvironmentVariableIntValue("CORVANA_DRILL_SYSTEM_PROXY") == 1;
    // The exit-location lookup asks the mock panel, which answers as the geolocation services do.
    ClientSetup setup;
    setup.ipLocation = IpLocationOptions{};
    setup.ipLocation->primaryBase = QUrl(panel);
    setup.ipLocation->fallbackBase = QUrl(panel);
    return runClient(
        argc, argv,
        [&](ClientContext &context) {
            // The discovery of the build, with every source but the fallback address emptied.
            context.startup().hooks().initApi = [panel, access = &context.panel()] {
                DiscoveryOptions options = DiscoveryOptions::fromConfig(config());
                options.resolvers.clear();
                options.dnsApiList.clear();
                options.ossApiList.clear();
                options.fallbackApi = panel;
                return initApi(std::move(options), remoteConfig(), *access, access->clientOptions());
            };
            if (systemProxy)
                switchProxyOnWhenConnected(context.dashboard());
        },
        std::move(setup));
}
