// Whole-process figures of the client, each printed as "name: value" lines next to which
// scripts/bench.sh prints the hello-world window's (bench_hello_window) from the same run.
//
//   bench_client startup [--settle MS]
//       The client's start as runClient() makes it (application object, ClientContext::load,
//       the window shown with its loading screen): time from the execve() of the process to
//       the first frame; then the sign-in screen the start-up ends on for a signed-out user,
//       and its resident memory once it has settled.
//   bench_client home [--nodes 1000] [--dead 200] [--settle MS] [--idle MS] [--hidden MS]
//                     [--stop-at-home]
//       Signs in on a mock panel whose account has that many shadowsocks nodes, `dead` of them
//       on a port whose connections never complete (so their latency tests time out), the
//       others on a port that accepts. Prints the time to a filled node card and to the first
//       latency bars, lets the home tab settle and prints resident memory; the CPU time and
//       wake-ups over `idle` ms on the home tab shown, then hidden to the tray; resident
//       memory after `hidden` ms hidden and the time to the first frame once shown again;
//       then opens the node sheet, runs the speed test over every node and prints the longest
//       gap between two frames while it ran.
//   bench_client polls [--polls 10000]
//       Drives the home state's subscription refresh and the traffic monitor's tick path
//       directly (no five-minute gate, no QML) against the mock panel and the stand-in core,
//       printing resident memory at 1k, 5k and 10k polls (scaled to --polls): a leak shows as
//       a trend, not as one large figure.
//
// Every run uses a private temporary home (preferences, core files, keychain fallback), so
// it neither reads nor changes the user's client's files. The home run is the real client,
// though: its core takes the client's own ports and its home tab clears a system proxy that
// points at one of them, so do not run it beside a client that routes the desktop.

#include "app/application.h"
#include "app/desktop_window.h"
#include "app/startup_app.h"
#include "base/preferences.h"
#include "bench_process.h"
#include "platform/core_channel.h"
#include "platform/stray_processes.h"
#include "screens/auth/login_state.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/node_acquisition.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/traffic_monitor.h"
#include "support/core_doubles.h"
#include "support/core_fixture.h"
#include "support/mock_panel_process.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

namespace {

struct Args
{
    std::string mode;
    int nodes = 1000;
    int polls = 10000;
    int dead = 200;
    int settleMs = 2000;
    int idleMs = 10'000;
    int hiddenMs = 60'000;
    // Ends the process without tearing anything down right after the home-tab figure, so
    // that a heap profiler run over it reports everything alive at that moment as leaked.
    bool stopAtHome = false;
};

Args parseArgs(int argc, char *argv[])
{
    Args args;
    args.mode = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stop-at-home") == 0) {
            args.stopAtHome = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (std::strcmp(argv[i], "--nodes") == 0)
            args.nodes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--polls") == 0)
            args.polls = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dead") == 0)
            args.dead = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--settle") == 0)
            args.settleMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle") == 0)
            args.idleMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--hidden") == 0)
            args.hiddenMs = std::atoi(argv[i + 1]);
        ++i;
    }
    return args;
}

// The nodes' ports, served by a child process forked before the application object exists
// (so that none of its work lands in the measured event loop): one that accepts and closes
// every connection (a node that answers), and one whose queue of pending connections is kept
// full, so the kernel drops every further handshake and each test of a node there runs into
// its time-out, as with a server that is down behind a firewall.
struct NodePorts
{
    int live = 0;
    int dead = 0;
    pid_t server = -1;
};

int listenOnLoopback(int backlog)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, backlog) != 0)
        return -1;
    return fd;
}

int portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 ? ntohs(address.sin_port) : 0;
}

std::optional<NodePorts> serveNodePorts()
{
    const int live = listenOnLoopback(SOMAXCONN);
    // A backlog of 0 holds one finished handshake; the connection below takes it.
    const int dead = listenOnLoopback(0);
    if (live < 0 || dead < 0)
        return std::nullopt;
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(portOf(dead)));
    if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    NodePorts ports{portOf(live), portOf(dead), -1};
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) {
            const int connection = accept(live, nullptr, nullptr);
            if (connection >= 0)
                close(connection);
        }
    }
    close(live);
    ports.server = child;
    return ports;
}

// A merge patch over the mock panel's seed: `count` shadowsocks nodes on 127.0.0.1, every
// fifth of the first 5 × `dead` on the dead port, the others on the live one.
QByteArray manyNodesSeed(int count, int dead, const NodePorts &ports)
{
    nlohmann::json servers = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "节点 %04d | Bench", i + 1);
        servers.push_back({{"id", i + 1}, {"type", "shadowsocks"}, {"name", name}, {"host", "127.0.0.1"},
            {"port", i % 5 == 4 && i / 5 < dead ? ports.dead : ports.live}, {"rate", "1"},
            {"tags", nlohmann::json::array()}, {"is_online", 1}, {"created_at", "-10d"},
            {"v2board", {{"cipher", "aes-256-gcm"}, {"obfs", nullptr}, {"obfs_settings", nullptr}}},
            {"protocol_settings", {{"cipher", "aes-256-gcm"}, {"plugin", nullptr}, {"plugin_opts", nullptr}}}});
    }
    // Whole nodes, as older XBoard versions list them: the figures measure the native list.
    return QByteArray::fromStdString(
        nlohmann::json{{"servers", servers}, {"settings", {{"server_fetch_details", true}}}}.dump());
}

void fail(const char *what)
{
    std::fprintf(stderr, "bench_client: %s\n", what);
    QCoreApplication::exit(1);
}

int runStartup(QApplication &app, const Args &args)
{
    // Where the time to the first frame goes: the application object, then the client's own
    // objects and Main.qml, then the first frame of its loading screen. The steps are those of
    // runClient(); the start-up sequence that runClient() begins after that frame is left
    // out, since it would look for the build's panel and end a core left by another client.
    std::printf("application_ms: %.1f\n", bench::msSinceExec());
    ClientContext context;
    if (!context.load(QLocale::system().name()))
        return 1;
    std::printf("context_loaded_ms: %.1f\n", bench::msSinceExec());
    QQuickWindow *window = context.window();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            std::printf("first_frame_ms: %.1f\n", bench::msSinceExec());
            std::printf("window_size: %dx%d\n", window->width(), window->height());
            std::fflush(stdout);
            // Where the start-up ends for a signed-out user.
            context.startup().showSignIn();
            QTimer::singleShot(args.settleMs, &app, [] {
                bench::printResident("signin_");
                QCoreApplication::quit();
            });
        },
        Qt::SingleShotConnection);
    window->show();
    return app.exec();
}

int runHome(QApplication &app, const Args &args, const QString &scratch, const NodePorts &ports)
{
    const QString seedPath = scratch + QStringLiteral("/seed.json");
    QFile seed(seedPath);
    if (!seed.open(QIODevice::WriteOnly) || seed.write(manyNodesSeed(args.nodes, args.dead, ports)) < 0)
        return 1;
    seed.close();
    test::MockPanelProcess panel;
    if (!panel.start({QStringLiteral("--data"), seedPath})) {
        std::fputs("bench_client: the mock panel did not start\n", stderr);
        return 1;
    }

    // The exit-location lookup asks the mock panel, which answers as the geolocation services do.
    ClientSetup setup;
    setup.ipLocation = IpLocationOptions{};
    setup.ipLocation->primaryBase = QUrl(panel.base());
    setup.ipLocation->fallbackBase = QUrl(panel.base());
    ClientContext context(std::move(setup));
    if (!context.load(QLocale::system().name()))
        return 1;
    context.panel().activate(panel.base());
    // The start-up sequence puts the core's rule sets in place; it does not run here.
    context.singboxBinary().copyRuleSetsFromAssets();
    QQuickWindow *window = context.window();
    window->show();

    LoginState form(context.panel());
    QObject::connect(&form, &LoginState::loggedIn, &app, [&context] {
        context.startup().showDashboard();
        context.dashboard().selectTab(0);
    });
    // From the sign-in request to a filled node card, and to the first latency result the
    // bars show; the panel's round trips are inside these figures.
    QElapsedTimer sinceSignIn;
    bool nodesShown = false;
    bool latencyShown = false;
    QObject::connect(&context.dashboard(), &DashboardState::homeChanged, &app, [&] {
        HomePageState *home = context.dashboard().home();
        if (!home)
            return;
        auto watchHome = [&, home] {
            if (!nodesShown && home->coreRunning() && home->groupNodes().size() >= args.nodes) {
                nodesShown = true;
                std::printf("home_nodes_ms: %lld\n", static_cast<long long>(sinceSignIn.elapsed()));
            }
            if (nodesShown && !latencyShown && !home->latencies().isEmpty()) {
                latencyShown = true;
                std::printf("home_latency_ms: %lld\n", static_cast<long long>(sinceSignIn.elapsed()));
            }
        };
        QObject::connect(home, &HomePageState::groupNodesChanged, &app, watchHome);
        QObject::connect(home, &HomePageState::coreRunningChanged, &app, watchHome);
        QObject::connect(home, &HomePageState::latenciesChanged, &app, watchHome);
    });
    sinceSignIn.start();
    form.handleLogin(QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345"));

    bench::FrameGapMeter gaps(window);
    enum class Phase { Loading, Settling, Sheet, Testing, Done } phase = Phase::Loading;
    bool sawTesting = false;

    // Last: the node sheet, a speed test over every node and the longest frame gap meanwhile.
    auto speedTest = [&] {
        auto *tab = window->findChild<QObject *>(QStringLiteral("homeTab"));
        QObject *page = tab ? QQmlProperty::read(tab, QStringLiteral("item")).value<QObject *>() : nullptr;
        if (!page || !QMetaObject::invokeMethod(page, "showNodeSheet"))
            return fail("the home tab has no node sheet");
        phase = Phase::Sheet;
        // The sheet's own opening animation is not part of the figure.
        QTimer::singleShot(800, &app, [&] {
            HomePageState *current = context.dashboard().home();
            QObject::connect(current, &HomePageState::speedTestingChanged, &app, [&, current] {
                sawTesting = sawTesting || current->speedTesting();
                if (phase != Phase::Testing || !sawTesting || current->speedTesting())
                    return;
                phase = Phase::Done;
                gaps.stop();
                std::printf("speed_test_ms: %lld\n", static_cast<long long>(gaps.elapsedMs()));
                std::printf("longest_frame_gap_ms: %lld over %d frames, from %lld ms into the test\n",
                    static_cast<long long>(gaps.longestGapMs()), gaps.frames(),
                    static_cast<long long>(gaps.longestGapFromMs()));
                std::printf("timed_out_nodes: %lld\n", static_cast<long long>(current->timedOut().size()));
                bench::printResident("after_speed_test_");
                QCoreApplication::quit();
            });
            phase = Phase::Testing;
            gaps.start();
            current->speedTestAll();
        });
    };

    // Then: hidden to the tray (as the close button does) for `hidden` ms, the idle figures
    // over its first `idle` ms, resident memory at the end, and the time until the window
    // draws again once shown.
    QElapsedTimer showClock;
    auto hidden = [&] {
        context.desktopWindow().hide();
        const bench::CpuSample from = bench::cpuSample();
        QTimer::singleShot(args.idleMs, &app, [&, from] {
            bench::printIdle("hidden_", from, bench::cpuSample(), args.idleMs);
            QTimer::singleShot(std::max(0, args.hiddenMs - args.idleMs), &app, [&] {
                bench::printResident("hidden_");
                QObject::connect(
                    window, &QQuickWindow::frameSwapped, &app,
                    [&] {
                        std::printf("show_again_ms: %.1f\n", double(showClock.nsecsElapsed()) / 1e6);
                        QTimer::singleShot(args.settleMs, &app, speedTest);
                    },
                    Qt::SingleShotConnection);
                showClock.start();
                context.desktopWindow().showAndRaise();
            });
        });
    };

    // The home tab ready and settled: its memory, then `idle` ms on it with nothing happening.
    auto settled = [&] {
        bench::printResident("home_");
        if (args.stopAtHome) {
            // What a heap profiler reports is everything alive right here; the helpers go first.
            killStrayCoreProcesses(context.singboxBinary().binaryPath());
            test::stopProcess(panel.process());
            std::fflush(stdout);
            std::_Exit(0);
        }
        const bench::CpuSample from = bench::cpuSample();
        // Frames drawn with nothing changing: an animation that runs unseen shows here.
        gaps.start();
        QTimer::singleShot(args.idleMs, &app, [&, from] {
            bench::printIdle("home_idle_", from, bench::cpuSample(), args.idleMs);
            gaps.stop();
            std::printf("home_idle_frames: %d\n", gaps.frames());
            hidden();
        });
    };

    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        HomePageState *home = context.dashboard().home();
        // Ready and done: every node listed and the first measurement of every node over (the
        // dead ones end at their time-out), so that the idle figures find nothing in flight.
        if (phase != Phase::Loading || !home || !home->coreRunning() || home->groupNodes().size() < args.nodes
            || !latencyShown || home->latencyLoading())
            return;
        phase = Phase::Settling;
        watch.stop();
        QTimer::singleShot(args.settleMs, &app, settled);
    });
    watch.start();
    QTimer::singleShot(args.hiddenMs + 2 * args.idleMs + 120'000, &app, [&] {
        if (phase != Phase::Done)
            fail("the home tab did not finish loading, idling and testing in time");
    });
    const int status = app.exec();
    return status;
}

int runPolls(QApplication &app, const Args &args, const QString &scratch)
{
    test::MockPanelProcess panel;
    if (!panel.start()) {
        std::fputs("bench_client: the mock panel did not start\n", stderr);
        return 1;
    }
    PanelAccess access(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
    access.activate(panel.base());

    std::unique_ptr<CoreChannel> channel = createCoreChannel();
    SingboxBinaryOptions binaryOptions;
    binaryOptions.baseDir = scratch + QStringLiteral("/core");
    binaryOptions.bundleRoot = QStringLiteral(":/no-bundle/");
    binaryOptions.workingDir = QCoreApplication::applicationDirPath();
    binaryOptions.applicationDir = QCoreApplication::applicationDirPath();
    SingboxBinary binary(*channel, binaryOptions);
    if (!QCoro::waitFor(binary.ensureBinaryFromAssetsIfMissing())) {
        std::fputs("bench_client: no core beside the benchmark (assets/singbox)\n", stderr);
        return 1;
    }
    binary.copyRuleSetsFromAssets();
    test::RecordingProxy proxy;
    SingboxService::Inputs inputs = SingboxService::Inputs::fromApplication();
    inputs.killStrayProcesses = killStrayCoreProcesses;
    if (!test::useFreePorts(inputs)) {
        std::fputs("bench_client: no run of free ports for the core\n", stderr);
        return 1;
    }
    SingboxService service(*channel, binary, proxy, inputs);

    NodeAcquisition nodes(access);
    HomeBackend backend;
    backend.panelData = [&access](QString path) -> QCoro::Task<nlohmann::ordered_json> {
        const std::shared_ptr<ApiClient> client = access.client();
        const ApiResponse response = co_await client->get(path);
        co_return extractData(response).value_or(nlohmann::ordered_json());
    };
    backend.fetchNodes = [&nodes](QString link, QString uuid) { return nodes.fetchNodes(link, uuid); };
    // The exit-location services are outside hosts; a fixed answer keeps the loop local.
    backend.lookupLocation = [](std::optional<QString>, std::optional<int>) -> QCoro::Task<std::optional<IpLocation>> {
        IpLocation location;
        location.ip = QStringLiteral("203.0.113.7");
        location.country = QStringLiteral("日本");
        location.city = QStringLiteral("东京");
        location.lat = 35.6895;
        location.lon = 139.6917;
        co_return location;
    };
    HomeTimings timings;
    timings.selectorFirstDelayMs = 20;
    timings.selectorRetryMs = 20;
    timings.cachedLatencyDelayMs = 20;
    timings.savedNodeProbeMs = 200;
    timings.measureTimeoutMs = 500;
    timings.updateCheckDelayMs = 10;
    timings.ruleSetRefreshDelayMs = 3'600'000;
    timings.refreshAfterMs = 0;
    HomePageState home(service, Preferences::instance(), std::move(backend), nullptr, timings);

    LoginState form(access);
    const int checkpoints[] = {args.polls / 10, args.polls / 2, args.polls};
    auto poll = [&]() -> QCoro::Task<> {
        for (int i = 1; i <= args.polls; ++i) {
            // What refresh() runs once its five minutes have passed, then one traffic message.
            co_await home.fetchSubscribeTask();
            co_await home.fetchNoticesTask();
            emit service.clashApi().trafficReceived(1000 + i % 977, 50000 + i % 4099);
            for (const int at : checkpoints) {
                if (i == at)
                    bench::printResident(("polls_" + std::to_string(i) + "_").c_str());
            }
        }
        // The last tick must have reached the home tab's rates through the monitor.
        const bool ticked = service.trafficMonitor().isListening() && home.uploadRate() == 1000 + args.polls % 977;
        if (!ticked)
            std::fputs("bench_client: the traffic ticks did not reach the home state\n", stderr);
        co_await service.stop();
        QCoreApplication::exit(ticked ? 0 : 1);
    };
    std::optional<QCoro::Task<>> running;
    QObject::connect(&form, &LoginState::loggedIn, &app, [&] {
        home.start();
        QTimer *ready = new QTimer(&app);
        ready->setInterval(50);
        QObject::connect(ready, &QTimer::timeout, &app, [&, ready] {
            if (!home.coreRunning() || home.loading())
                return;
            ready->deleteLater();
            ready->stop();
            bench::printResident("polls_start_");
            running = poll();
        });
        ready->start();
    });
    form.handleLogin(QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345"));
    const int status = app.exec();
    home.dispose();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::execAgainWithClock(argv);
    const Args args = parseArgs(argc, argv);
    if (args.mode != "startup" && args.mode != "home" && args.mode != "polls") {
        std::fputs("usage: bench_client startup|home|polls [--nodes N] [--dead N] [--polls N] [--settle MS] "
                   "[--idle MS] [--hidden MS] [--stop-at-home]\n",
            stderr);
        return 2;
    }
    // A private home for preferences, the core's files and the keychain fallback.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = scratch.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(dir);
        qputenv(name, QFile::encodeName(dir));
    }

    // Before any thread exists: the node ports' server is a forked child.
    std::optional<NodePorts> ports;
    if (args.mode == "home" && !(ports = serveNodePorts())) {
        std::fputs("bench_client: no loopback ports for the nodes\n", stderr);
        return 1;
    }
    struct EndServer
    {
        pid_t pid;
        ~EndServer()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } endServer{ports ? ports->server : -1};

    ClientContext::prepareProcess();
    QApplication app(argc, argv);
    ClientContext::prepareApplication(app);
    if (args.mode == "startup")
        return runStartup(app, args);
    if (args.mode == "home")
        return runHome(app, args, scratch.path(), *ports);
    return runPolls(app, args, scratch.path());
}
