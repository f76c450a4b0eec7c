#include "app/application.h"

#include "app/desktop_window.h"
#include "app/hidden_window_release.h"
#include "app/single_instance.h"
#include "app/startup_app.h"
#include "app/theme.h"
#include "app/tray_hooks.h"
#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/preferences.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "platform/autostart.h"
#include "platform/core_channel.h"
#include "platform/exit_request.h"
#include "platform/idle_memory.h"
#include "platform/proxy_guard_watch.h"
#include "platform/system_proxy.h"
#include "platform/system_proxy_keeper.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/settings/session_settings_state.h"
#include "screens/dash/settings/settings_page_state.h"
#include "services/api_discovery.h"
#include "services/app_list_service.h"
#include "services/external_address.h"
#include "services/hidden_notices.h"
#include "services/ip_location_service.h"
#include "services/keychain_access.h"
#include "services/lan_credentials.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/qt_tray_icon.h"
#include "services/remote_content_access.h"
#include "services/session.h"
#include "services/singbox/node_acquisition.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/theme_prefs.h"
#include "services/toast.h"
#include "services/update_checker.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace corvana {

namespace {

// How long after a change of root screen its predecessor's leftovers are cleared away.
constexpr int kScreenSettleMs = 1500;

// The "data" of a panel GET; null when the answer has none.
QCoro::Task<nlohmann::ordered_json> panelData(PanelAccess &panel, QString path)
{
    // The shared pointer and the by-value path both sit in the coroutine frame, so they last until
    // the answer is in, even if the panel drops its own reference meanwhile.
    const std::shared_ptr<ApiClient> client = panel.client();
    const ApiResponse response = co_await client->get(path);
    co_return extractData(response).value_or(nlohmann::ordered_json());
}

// Awaits the import and drops any result, which gives the plain Task<> the start-up hook needs; an
// exception still reaches whoever awaits it.
QCoro::Task<> ensureCoreBinary(SingboxBinary *binary)
{
    co_await binary->ensureBinaryFromAssetsIfMissing();
}

} // namespace

ClientContext::ClientContext(ClientSetup setup)
    : m_setup(std::move(setup))
{ }

// Clears the process-wide pointers while their objects still exist. The members go after this
// body, in reverse order of declaration, so the start-up, dashboard and tray objects are destroyed
// before the services whose raw pointers they hold.
ClientContext::~ClientContext()
{
    // QML items refer to the state objects; the engine goes first.
    m_engine.reset();
    setActiveTranslator(nullptr);
    ThemeController::setInstance(nullptr);
    AppToast::setInstance(nullptr);
    UpdateChecker::setInstance(nullptr);
}

void ClientContext::prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void ClientContext::prepareApplication(QGuiApplication &app)
{
    app.setOrganizationName(QStringLiteral("Corvana"));
    app.setApplicationName(QStringLiteral("Corvana"));
    // Also the key of the encrypted configuration copy.
    app.setDesktopFileName(QStringLiteral("com.corvana.client"));
    app.setApplicationVersion(QStringLiteral(CORVANA_VERSION));
    app.setApplicationDisplayName(config().value(QStringLiteral("title"), QStringLiteral("Corvana")));
    app.setQuitOnLastWindowClosed(false);
    // The title bar and task switcher on X11 and Windows; Wayland shells take the desktop
    // entry's icon through the desktop file name.
    QGuiApplication::setWindowIcon(QtTrayIcon::appIcon());
    installQtMessageHandler();

    prepareFonts();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void ClientContext::prepareFonts()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
    QFont font(resolvedFontFamily());
    font.setPointSizeF(10.5);
    QGuiApplication::setFont(font);
}

bool ClientContext::load(const QString &systemLocale)
{
    Preferences &prefs = Preferences::instance();
    m_localization = std::make_unique<Localization>(prefs);
    m_localization->init(systemLocale);
    QCoro::waitFor(detectTV());
    m_themePrefs = std::make_unique<ThemePrefs>(prefs);
    QCoro::waitFor(m_themePrefs->load());

    m_theme = std::make_unique<ThemeController>(*m_themePrefs, seedColor());
    ThemeController::setInstance(m_theme.get());
    m_toast = std::make_unique<AppToast>(nullptr);
    AppToast::setInstance(m_toast.get());
    // The one way to the panel: discovery activates it, the session check, node acquisition,
    // the update checker and every screen state that talks to the panel are handed it.
    // A keychain that refuses the token (locked, too slow): the user learns once that the
    // sign-in lasts until they quit.
    AppToast *toast = m_toast.get();
    m_panel = std::make_unique<PanelAccess>(std::make_shared<Session>(std::make_shared<KeychainTokenStore>(prefs,
        m_setup.keychain ? m_setup.keychain : std::make_shared<QtKeychainAccess>(),
        [toast] { toast->info(trKey(QStringLiteral("session.token_memory_only"))); })));
    m_nodeAcquisition = std::make_unique<NodeAcquisition>(*m_panel);
    m_updateChecker = std::make_unique<UpdateChecker>(*m_panel);
    m_updateChecker->setPreferences(&prefs);
    UpdateChecker::setInstance(m_updateChecker.get());
    m_window = std::make_unique<DesktopWindow>();
    m_coreChannel = createCoreChannel();
    m_singboxBinary = std::make_unique<SingboxBinary>(*m_coreChannel, m_setup.binary.value_or(SingboxBinaryOptions()));
    // The user's own setting is remembered beside the core's files, so that a crash while
    // ours is on can be undone at the next start.
    m_systemProxy
        = std::make_unique<SystemProxyKeeper>(m_setup.systemProxy ? m_setup.systemProxy() : createSystemProxy(),
            QDir(m_singboxBinary->baseDir()).filePath(QStringLiteral("system_proxy_saved.json")));
    // The LAN inbound's account, made once per install and kept in the keychain.
    m_lanCredentials = std::make_unique<LanCredentialStore>(prefs,
        m_setup.lanKeychain
            ? m_setup.lanKeychain
            : std::make_shared<QtKeychainAccess>(keychain_entry::kService, keychain_entry::kLanProxyAccount));
    SingboxService::Inputs serviceInputs
        = m_setup.serviceInputs ? *m_setup.serviceInputs : SingboxService::Inputs::fromApplication();
    if (!serviceInputs.lanUser)
        serviceInputs.lanUser = [store = m_lanCredentials.get()] { return store->account(); };
    m_singboxService = std::make_unique<SingboxService>(*m_coreChannel, *m_singboxBinary, *m_systemProxy,
        std::move(serviceInputs), m_setup.serviceTimings.value_or(SingboxServiceTimings()));
    TrayService::Hooks trayHooks = trayWindowHooks(*m_window);
    trayHooks.setSystemProxy = [service = m_singboxService.get()] { return service->setSystemProxy(); };
    trayHooks.clearSystemProxy = [service = m_singboxService.get()] { return service->clearSystemProxy(); };
    trayHooks.stopCore = [service = m_singboxService.get()] { return service->stop(); };
    trayHooks.switchNode
        = [service = m_singboxService.get()](QString name) { return service->clashApi().switchNode(std::move(name)); };
    m_tray = std::make_unique<TrayService>(std::move(trayHooks));
    wireRecovery(prefs);

    StartupHooks hooks;
    hooks.setupDesktopWindow = [this](const QString &title) -> QCoro::Task<> {
        m_window->setup(title);
        co_return;
    };
    hooks.ensureCoreBinary = [binary = m_singboxBinary.get()] { return ensureCoreBinary(binary); };
    hooks.coreStop = [service = m_singboxService.get()] { return service->stop(); };
    hooks.clearSystemProxy = [service = m_singboxService.get()] { return service->clearSystemProxy(); };
    hooks.trayInit = [this]() -> QCoro::Task<> {
        m_tray->init();
        co_return;
    };
    hooks.trayDestroy = [this]() -> QCoro::Task<> {
        m_tray->destroy();
        co_return;
    };
    hooks.initApi = [panel = m_panel.get()] { return initApi(*panel); };
    hooks.checkLogin = [panel = m_panel.get()] { return panel->checkLogin(); };
    hooks.hideWindow = [this] { m_window->hide(); };
    hooks.minimizeToTray = [this] { m_window->minimizeToTray(); };
    hooks.beginExit = [service = m_singboxService.get()] { service->beginShutdown(); };
    hooks.exitProcess = [] { QCoreApplication::exit(0); };
    m_startup = std::make_unique<StartupApp>(std::move(hooks));
    QObject::connect(m_window.get(), &DesktopWindow::closeRequested, m_startup.get(), &StartupApp::onWindowClose);

    // The signed-in screen: a home state is built each time the dashboard opens.
    m_ipLocation = std::make_unique<IpLocationService>(m_setup.ipLocation.value_or(IpLocationOptions()));
    auto homeFactory = [this, &prefs]() {
        HomeBackend backend;
        backend.panelData = [panel = m_panel.get()](QString path) { return panelData(*panel, std::move(path)); };
        backend.fetchNodes = [nodes = m_nodeAcquisition.get()](QString link, QString uuid) {
            return nodes->fetchNodes(std::move(link), std::move(uuid));
        };
        backend.lookupLocation
            = [lookup = m_ipLocation.get(), localization = m_localization.get()](std::optional<QString> host,
                  std::optional<int> port) { return lookup->fetch(std::move(host), port, localization->locale()); };
        backend.refreshRuleSets
            = [binary = m_singboxBinary.get()](int port) { return binary->updateRuleSetsViaProxy(port); };
        backend.subscriptionSuffix = config().value(QStringLiteral("sub_suffix")).value_or(QString());
        auto home = std::make_unique<HomePageState>(
            *m_singboxService, prefs, std::move(backend), m_tray.get(), m_setup.homeTimings.value_or(HomeTimings()));
        home->setUpdateCheck([checker = m_updateChecker.get(), screen = home.get()](
                                 const QString &token) { checker->check(screen, token); });
        return home;
    };
    // The settings tab is built per opening too, so its account and unlock state end with
    // the session.
    m_appList = std::make_unique<AppListService>(*m_coreChannel);
    auto settingsFactory = [this, &prefs]() {
        SettingsBackend backend;
        backend.openUrl = [](const QUrl &url) { return openWebAddress(url.toString(), log_tag::kSettings); };
        backend.lanAccount = [store = m_lanCredentials.get()] { return store->account(); };
        backend.checkForUpdate
            = [checker = m_updateChecker.get()](QObject *screen) { return checker->runManualCheck(screen); };
        backend.appVersion = QCoreApplication::applicationVersion();
        backend.localization = m_localization.get();
        backend.themePrefs = m_themePrefs.get();
        backend.appList = m_appList.get();
        backend.session = m_sessionSettings.get();
        return std::make_unique<SettingsPageState>(*m_panel, *m_singboxService, prefs, std::move(backend));
    };
    m_dashboard = std::make_unique<DashboardState>(std::move(homeFactory), std::move(settingsFactory));
    QObject::connect(m_dashboard.get(), &DashboardState::loggedOut, m_startup.get(), &StartupApp::showSignIn);
    // Each home state that opens feeds its subscription to the hidden-window notices.
    QObject::connect(m_dashboard.get(), &DashboardState::homeChanged, m_hiddenNotices.get(), [this] {
        HomePageState *home = m_dashboard->home();
        if (!home)
            return;
        QObject::connect(home, &HomePageState::subscribeChanged, m_hiddenNotices.get(), [this, home] {
            if (home->subscribe())
                m_hiddenNotices->subscriptionUpdated(*home->subscribe());
        });
    });
    // A paid or cancelled order changes the plan, traffic and balance the home card shows.
    QObject::connect(m_panel.get(), &PanelAccess::ordersChanged, m_dashboard.get(), [this] {
        if (HomePageState *home = m_dashboard->home())
            home->reload();
    });
    // A session the panel ended (expired, revoked) is signed out here too, once.
    QObject::connect(m_panel.get(), &PanelAccess::sessionEnded, m_dashboard.get(), [this] {
        if (m_startup->screenState() == StartupApp::Auth && m_dashboard->settings())
            m_dashboard->settings()->endSession();
    });
    QObject::connect(m_startup.get(), &StartupApp::screenStateChanged, m_dashboard.get(), [this] {
        if (m_startup->screenState() == StartupApp::Auth)
            m_dashboard->open();
        else
            m_dashboard->close();
    });

    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Rich text from the panel loads its pictures through the engine: only allowed hosts.
    m_contentAccess = std::make_unique<RemoteContentAccessFactory>();
    m_engine->setNetworkAccessManagerFactory(m_contentAccess.get());
    // The module "Corvana" lives at :/Corvana in the resources.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    if (m_setup.engineCreated)
        m_setup.engineCreated(*m_engine);
    QObject::connect(m_localization.get(), &Localization::localeChanged, m_engine.get(),
        [engine = m_engine.get()] { engine->retranslate(); });
    QObject::connect(m_localization.get(), &Localization::localeChanged, m_tray.get(), &TrayService::refreshLabels);
    QObject::connect(
        m_localization.get(), &Localization::localeChanged, m_dashboard.get(), &DashboardState::retranslate);
    m_engine->setInitialProperties({
        {QStringLiteral("startup"), QVariant::fromValue(m_startup.get())},
        {QStringLiteral("localization"), QVariant::fromValue(m_localization.get())},
        {QStringLiteral("themePrefs"), QVariant::fromValue(m_themePrefs.get())},
        {QStringLiteral("panel"), QVariant::fromValue(m_panel.get())},
        {QStringLiteral("dashboard"), QVariant::fromValue(m_dashboard.get())},
        {QStringLiteral("proxyGuard"), QVariant::fromValue(static_cast<QObject *>(m_proxyGuard.get()))},
    });
    m_engine->load(QUrl(QStringLiteral("qrc:/Corvana/qml/Main.qml")));
    // The screen that was left (the sign-in forms, or the dashboard after signing out) leaves
    // its components cached and its objects to the garbage collector: once the new screen has
    // settled, both go and the room they took returns to the system.
    auto *settled = new QTimer(m_engine.get());
    settled->setSingleShot(true);
    settled->setInterval(kScreenSettleMs);
    QObject::connect(settled, &QTimer::timeout, m_engine.get(), [engine = m_engine.get()] {
        engine->collectGarbage();
        engine->trimComponentCache();
        releaseFreeHeap();
    });
    QObject::connect(m_startup.get(), &StartupApp::screenStateChanged, settled, qOverload<>(&QTimer::start));
    if (!window())
        return false;
    m_window->attach(window());
    // Owned by the window, which the engine owns.
    m_hiddenRelease = new HiddenWindowRelease(window(), m_engine.get());
    window()->setProperty("windowRelease", QVariant::fromValue(m_hiddenRelease));
    return true;
}

void ClientContext::wireRecovery(Preferences &prefs)
{
    const QString appName = config().value(QStringLiteral("title")).value_or(QStringLiteral("Corvana"));
    const QString entryName = QGuiApplication::desktopFileName().isEmpty() ? QStringLiteral("com.corvana.client")
                                                                           : QGuiApplication::desktopFileName();
    m_sessionSettings = std::make_unique<SessionSettingsState>(
        prefs, Autostart(entryName, appName), QCoreApplication::applicationFilePath());

    // The desktop's notification service where the session has one, the tray's balloon else.
    auto notify = [this, appName](const QString &title, const QString &body) {
        return notifyOverBus(QDBusConnection::sessionBus(), appName, title, body) || m_tray->showMessage(title, body);
    };
    HiddenNotices::Inputs noticeInputs;
    noticeInputs.windowHidden = [window = m_window.get()] { return window->isHidden(); };
    noticeInputs.notify = notify;
    m_hiddenNotices = std::make_unique<HiddenNotices>(std::move(noticeInputs), prefs.settings());
    QObject::connect(m_singboxService.get(), &SingboxService::coreFailed, m_hiddenNotices.get(),
        [notices = m_hiddenNotices.get()](const QString &text) { notices->coreFailed(text); });
    QObject::connect(m_singboxService.get(), &SingboxService::runningChanged, m_hiddenNotices.get(), [this] {
        if (m_singboxService->running())
            m_hiddenNotices->coreRunningAgain();
    });

    ConnectionWatch::Probes probes;
    // The home tab's node test, which also reads the selector again.
    probes.retestNode = [this] {
        if (m_dashboard && m_dashboard->home())
            m_dashboard->home()->fetchSelectorInfo();
    };
    m_connectionWatch = std::make_unique<ConnectionWatch>(
        *m_singboxService, *m_systemProxy, std::move(probes), m_setup.watchTimings.value_or(ConnectionWatchTimings()));
    m_connectionWatch->watchSleep(QDBusConnection::systemBus());
    m_connectionWatch->watchNetwork();
    m_powerEvents = watchPowerEvents([watch = m_connectionWatch.get()](bool sleeping) {
        if (sleeping)
            watch->systemSuspending();
        else
            watch->systemResumed();
    });

    m_proxyGuard = std::make_unique<ProxyGuard>(
        *m_singboxService, *m_systemProxy, [session = m_sessionSettings.get()] { return session->keepSystemProxy(); },
        m_setup.guardTimings.value_or(ProxyGuardTimings()));
    m_proxySettingHint = watchProxySetting([guard = m_proxyGuard.get()] { guard->checkNow(); });
    m_proxyGuard->start();
    QObject::connect(m_proxyGuard.get(), &ProxyGuard::proxyTakenOver, m_proxyGuard.get(),
        [this, notify, appName](const QString &text) {
            // The window's toast offers the restore; hidden, the desktop tells the user.
            if (m_window->isHidden())
                notify(appName, text);
        });
}

// Null before load() has built the engine, when the QML produced no root object, and when the
// first root object is not a QQuickWindow.
QQuickWindow *ClientContext::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
}

int runClient(int argc, char *argv[], const std::function<void(ClientContext &)> &prepare, ClientSetup setup)
{
    ClientContext::prepareProcess();
    // A QApplication, not only a QGuiApplication: the tray menu is a widget.
    QApplication app(argc, argv);
    ClientContext::prepareApplication(app);

    // Before anything touches the core or the system proxy: a second launch only brings
    // the running client's window forward.
    SingleInstance instance(SingleInstance::defaultServerName());
    if (!instance.claim()) {
        appLogger().i(
            log_tag::kStartup + QStringLiteral("already running; asked the running client to show its window"));
        return 0;
    }

    ClientContext context(std::move(setup));
    if (!context.load(QLocale::system().name())) {
        appLogger().e(log_tag::kStartup + QStringLiteral("the main window could not be created"));
        return 1;
    }

    ExitRequestWatcher exitWatcher;
    QObject::connect(
        &exitWatcher, &ExitRequestWatcher::exitRequested, &context.startup(), &StartupApp::handleExitRequest);

    QObject::connect(
        &instance, &SingleInstance::activationRequested, &context.desktopWindow(), &DesktopWindow::showAndRaise);

    if (prepare)
        prepare(context);
    // Started with the session: the start-up runs as ever (the home tab connects), but only
    // the tray shows, unless the desktop has none.
    if (context.sessionSettings().startsHidden(app.arguments())) {
        appLogger().i(log_tag::kStartup + QStringLiteral("started with the session; the window stays in the tray"));
        context.desktopWindow().startHidden();
        context.hiddenWindowRelease()->startHidden();
        QTimer::singleShot(0, &context.startup(), [&context] { context.startup().bootstrap(); });
    } else {
        context.window()->show();
        context.startup().startAfterFirstFrame(context.window());
    }
    return app.exec();
}

} // namespace corvana
