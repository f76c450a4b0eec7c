#pragma once

#include "screens/dash/home/home_page_state.h"
#include "services/connection_watch.h"
#include "services/ip_location_service.h"
#include "services/proxy_guard.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QGuiApplication;
class QQmlApplicationEngine;
class QQuickWindow;

class QQmlEngine;

namespace corvana {

class AppListService;
class KeychainAccess;
class AppToast;
class CoreChannel;
class DashboardState;
class IpLocationService;
class DesktopWindow;
class HiddenWindowRelease;
class HiddenNotices;
class SessionSettingsState;
class Localization;
class NodeAcquisition;
class PanelAccess;
class RemoteContentAccessFactory;
class LanCredentialStore;
class Preferences;
class SingboxBinary;
class SingboxService;
class SystemProxy;
class SystemProxyKeeper;
class StartupApp;
class ThemeController;
class ThemePrefs;
class TrayService;
class UpdateChecker;

// Parts of the assembled client a test run replaces; every empty member keeps the
// application's own. The client itself never fills any of them.
struct ClientSetup
{
    // The desktop's proxy setting under the keeper that remembers the user's own.
    std::function<std::unique_ptr<SystemProxy>()> systemProxy;
    // Where the session token is kept.
    std::shared_ptr<KeychainAccess> keychain;
    // The keychain entry of the LAN inbound's account; the OS keychain when empty.
    std::shared_ptr<KeychainAccess> lanKeychain;
    std::optional<SingboxBinaryOptions> binary;
    std::optional<SingboxService::Inputs> serviceInputs;
    std::optional<SingboxServiceTimings> serviceTimings;
    std::optional<HomeTimings> homeTimings;
    std::optional<ConnectionWatchTimings> watchTimings;
    std::optional<ProxyGuardTimings> guardTimings;
    // The exit-location lookup's services; tests point them at servers of their own.
    std::optional<IpLocationOptions> ipLocation;
    // Called with the QML engine before Main.qml loads (tests watch its warnings).
    std::function<void(QQmlEngine &)> engineCreated;
};

// Everything the client's window needs, built in start-up order. The client, the screenshot
// tool and the QML tests all assemble the same objects through this.
class ClientContext
{
public:
    explicit ClientContext(ClientSetup setup = {});
    ~ClientContext();

    // Before the application object exists. The live-chat page's web engine shares the
    // window's OpenGL context, which can only be asked for here; the engine itself is
    // loaded when the chat first opens.
    static void prepareProcess();
    // Sets application identity, fonts, style and the log handler; call right after the
    // QGuiApplication exists.
    static void prepareApplication(QGuiApplication &app);
    // The icon font and the application font, which every Text and control inherits (the
    // views name a family only where they mean another one). Part of prepareApplication;
    // on its own for hosts of the views that are not the client, such as the QML tests.
    static void prepareFonts();

    // Localisation, TV detection and theme preferences, then the QML engine with Main.qml.
    // The bootstrap is not started.
    bool load(const QString &systemLocale);

    [[nodiscard]] StartupApp &startup() { return *m_startup; }
    [[nodiscard]] Localization &localization() { return *m_localization; }
    [[nodiscard]] ThemePrefs &themePrefs() { return *m_themePrefs; }
    [[nodiscard]] ThemeController &theme() { return *m_theme; }
    [[nodiscard]] DesktopWindow &desktopWindow() { return *m_window; }
    [[nodiscard]] CoreChannel &coreChannel() { return *m_coreChannel; }
    [[nodiscard]] SingboxBinary &singboxBinary() { return *m_singboxBinary; }
    [[nodiscard]] SingboxService &singboxService() { return *m_singboxService; }
    [[nodiscard]] TrayService &tray() { return *m_tray; }
    [[nodiscard]] ConnectionWatch &connectionWatch() { return *m_connectionWatch; }
    [[nodiscard]] ProxyGuard &proxyGuard() { return *m_proxyGuard; }
    [[nodiscard]] HiddenNotices &hiddenNotices() { return *m_hiddenNotices; }
    [[nodiscard]] SessionSettingsState &sessionSettings() { return *m_sessionSettings; }
    [[nodiscard]] DashboardState &dashboard() { return *m_dashboard; }
    [[nodiscard]] PanelAccess &panel() { return *m_panel; }
    [[nodiscard]] NodeAcquisition &nodeAcquisition() { return *m_nodeAcquisition; }
    [[nodiscard]] UpdateChecker &updateChecker() { return *m_updateChecker; }
    [[nodiscard]] QQmlApplicationEngine &engine() { return *m_engine; }
    [[nodiscard]] QQuickWindow *window() const;
    // What the window gives back while hidden; null before load().
    [[nodiscard]] HiddenWindowRelease *hiddenWindowRelease() const { return m_hiddenRelease; }

private:
    // Recovery after sleep and network changes, the system-proxy guard, the session switches
    // and the notices shown while the window is hidden.
    void wireRecovery(Preferences &prefs);

    ClientSetup m_setup;
    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<ThemePrefs> m_themePrefs;
    std::unique_ptr<ThemeController> m_theme;
    std::unique_ptr<AppToast> m_toast;
    std::unique_ptr<PanelAccess> m_panel;
    std::unique_ptr<NodeAcquisition> m_nodeAcquisition;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<DesktopWindow> m_window;
    HiddenWindowRelease *m_hiddenRelease = nullptr;
    std::unique_ptr<CoreChannel> m_coreChannel;
    std::unique_ptr<SingboxBinary> m_singboxBinary;
    std::unique_ptr<SystemProxyKeeper> m_systemProxy;
    std::unique_ptr<LanCredentialStore> m_lanCredentials;
    std::unique_ptr<SingboxService> m_singboxService;
    std::unique_ptr<TrayService> m_tray;
    std::unique_ptr<SessionSettingsState> m_sessionSettings;
    std::unique_ptr<ConnectionWatch> m_connectionWatch;
    std::unique_ptr<QObject> m_powerEvents;
    std::unique_ptr<ProxyGuard> m_proxyGuard;
    std::unique_ptr<QObject> m_proxySettingHint;
    std::unique_ptr<HiddenNotices> m_hiddenNotices;
    std::unique_ptr<IpLocationService> m_ipLocation;
    std::unique_ptr<AppListService> m_appList;
    std::unique_ptr<DashboardState> m_dashboard;
    std::unique_ptr<StartupApp> m_startup;
    // Outlives the engine, which asks it for its network access.
    std::unique_ptr<RemoteContentAccessFactory> m_contentAccess;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

// The client's whole run, from the application object to the end of its event loop. `prepare`,
// when given, sees the assembled objects before the first frame; the process drills use it to
// point the start-up at a local panel.
int runClient(int argc, char *argv[], const std::function<void(ClientContext &)> &prepare = {}, ClientSetup setup = {});

} // namespace corvana
