// The home tab's main loop against the mock panel and the stand-in core, with shrunk timings:
// the subscription loads, the core starts by itself, the selector group and latencies arrive,
// the switches route traffic. Paths that need the platform to misbehave (a refused
// elevation, a broken proxy setting) use a scripted channel or proxy instead.

#include "app/localization.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "platform/core_channel.h"
#include "platform/stray_processes.h"
#include "platform/system_proxy.h"
#include "screens/dash/home/home_page_state.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "support/core_doubles.h"
#include "support/free_ports.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/mock_panel_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace corvana;
using corvana::test::LocalHttpServer;
using corvana::test::MockPanelProcess;

namespace {

const QString kAuto = QStringLiteral("自动选择（推荐）");

// Forwards to another channel, counts the starts, and can fail a given start.
class CountingChannel : public CoreChannel
{
public:
    explicit CountingChannel(CoreChannel &inner)
        : m_inner(inner)
    { }
    int starts = 0;
    std::map<int, PlatformError> failures;

    QCoro::Task<bool> start(QString binaryPath, QString configPath, bool tunMode) override
    {
        ++starts;
        if (const auto it = failures.find(starts); it != failures.end())
            throw it->second;
        co_return co_await m_inner.start(binaryPath, configPath, tunMode);
    }
    QCoro::Task<> stop() override { co_await m_inner.stop(); }
    QCoro::Task<std::optional<bool>> isRunning() override { co_return co_await m_inner.isRunning(); }
    QCoro::Task<bool> installBinary(QString path) override { co_return co_await m_inner.installBinary(path); }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override { co_return co_await m_inner.getInstalledApps(); }

private:
    CoreChannel &m_inner;
};

// A channel whose answers the test writes: no process at all.
class ScriptedChannel : public CoreChannel
{
public:
    bool running = false;
    QCoro::Task<bool> start(QString, QString, bool) override
    {
        running = true;
        co_return true;
    }
    QCoro::Task<> stop() override
    {
        running = false;
        co_return;
    }
    QCoro::Task<std::optional<bool>> isRunning() override { co_return running; }
    QCoro::Task<bool> installBinary(QString) override { co_return true; }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override { co_return QList<InstalledApp>{}; }
};

NodeRecord trojan(const QString &name, quint16 port)
{
    return test::trojanNode(name, port);
}

QByteArray panelRequest(const QByteArray &method, const QUrl &url, const QByteArray &body = {})
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = nam.sendCustomRequest(req, method, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

QString signIn(const MockPanelProcess &panel, const QString &email, const QString &password)
{
    const QJsonObject credentials{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const QByteArray body = panelRequest("POST", panel.api(QStringLiteral("passport/auth/login")),
        QJsonDocument(credentials).toJson(QJsonDocument::Compact));
    return QJsonDocument::fromJson(body)
        .object()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString();
}

bool logged(const QString &needle)
{
    for (const LogEntry &entry : LogBuffer::instance().entries()) {
        if (entry.message.contains(needle))
            return true;
    }
    return false;
}

SingboxService::Inputs serviceInputs()
{
    SingboxService::Inputs in;
    in.allowLan = [] { return false; };
    in.customRules = [] { return std::vector<nlohmann::ordered_json>{}; };
    in.showRegionGroups = [] { return false; };
    in.configKey = [] { return QStringLiteral("com.corvana.test"); };
    in.killStrayProcesses = killStrayCoreProcesses;
    in.newSecret = [] { return QStringLiteral("0123456789abcdef0123456789abcdef"); };
    // Port runs found free, never the product's bases, which a running client holds.
    // One run split in two: two separate runs could overlap.
    in.controllerPortBase = test::freePortRun(2 * SingboxService::kPortProbeCount);
    in.mixedPortBase = in.controllerPortBase + SingboxService::kPortProbeCount;
    return in;
}

} // namespace

class TestHomeState : public QObject
{
    Q_OBJECT

    MockPanelProcess m_panel;
    PanelAccess m_access{std::make_shared<Session>(std::make_shared<MemoryTokenStore>())};
    QString m_token;
    std::unique_ptr<QTemporaryDir> m_assets;
    std::unique_ptr<test::LocalizedPrefs> m_l10n;
    std::unique_ptr<QTemporaryDir> m_base;
    std::unique_ptr<CoreChannel> m_realChannel;
    std::unique_ptr<CountingChannel> m_channel;
    std::unique_ptr<SingboxBinary> m_binary;
    test::RecordingProxy m_proxy;
    std::unique_ptr<SingboxService> m_service;
    std::unique_ptr<HomePageState> m_home;

    // What the scripted node source hands out next.
    NodeList m_nodes;
    int m_nodeFetches = 0;
    std::vector<std::unique_ptr<QTcpServer>> m_servers;

    quint16 reachablePort()
    {
        m_servers.push_back(std::make_unique<QTcpServer>());
        m_servers.back()->listen(QHostAddress::LocalHost);
        return m_servers.back()->serverPort();
    }

    static HomeTimings fastTimings()
    {
        HomeTimings t;
        t.selectorFirstDelayMs = 50;
        t.selectorRetryMs = 20;
        t.savedNodeProbeMs = 1000;
        t.cachedLatencyDelayMs = 20;
        t.measureTimeoutMs = 1000;
        t.updateCheckDelayMs = 10;
        t.ruleSetRefreshDelayMs = 60'000;
        t.noticeIntervalMs = 40;
        t.noticeResumeDelayMs = 40;
        return t;
    }

    HomeBackend backend()
    {
        HomeBackend b;
        b.panelData = [access = &m_access](QString path) -> QCoro::Task<nlohmann::ordered_json> {
            const std::shared_ptr<ApiClient> client = access->client();
            const ApiResponse response = co_await client->get(path);
            co_return extractData(response).value_or(nlohmann::ordered_json());
        };
        b.fetchNodes = [this](QString, QString) -> QCoro::Task<NodeList> {
            ++m_nodeFetches;
            // A copy: g++ 12 moves a member named in co_return.
            NodeList nodes = m_nodes;
            co_return nodes;
        };
        b.subscriptionSuffix = QStringLiteral("&flag=");
        return b;
    }

    void makeHome(HomeTimings timings = fastTimings())
    {
        m_home = std::make_unique<HomePageState>(*m_service, m_l10n->prefs(), backend(), nullptr, timings);
    }

    void signInAs(const QString &email, const QString &password)
    {
        m_token = signIn(m_panel, email, password);
        QVERIFY(!m_token.isEmpty());
        ApiClientOptions options;
        const QString bearer = m_token;
        options.authToken = [bearer]() -> std::optional<QString> { return bearer; };
        m_access.activate(m_panel.base(), options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_panel.start());
        m_l10n = std::make_unique<test::LocalizedPrefs>(QStringLiteral("zh-CN"));

        m_assets = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_assets->path() + QStringLiteral("/assets/singbox")));
        QVERIFY(QFile::copy(
            QStringLiteral(CORVANA_STANDIN_CORE), m_assets->path() + QStringLiteral("/assets/singbox/sing-box.exe")));
        for (const char *name : {"geoip-cn.srs", "geosite-cn.srs"}) {
            QFile file(m_assets->path() + QStringLiteral("/assets/singbox/") + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArrayLiteral("SRS\x01 development rule set"));
        }
    }

    void init()
    {
        signInAs(QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345"));
        m_l10n->prefs().settings().clear();
        m_base = std::make_unique<QTemporaryDir>();
        m_realChannel = createCoreChannel();
        m_channel = std::make_unique<CountingChannel>(*m_realChannel);
        SingboxBinaryOptions options;
        options.baseDir = m_base->path();
        options.bundleRoot = QStringLiteral(":/no-bundle/");
        options.workingDir = m_assets->path();
        options.applicationDir = m_assets->path();
        m_binary = std::make_unique<SingboxBinary>(*m_channel, options);
        QVERIFY(test::await(m_binary->ensureBinaryFromAssetsIfMissing()));
        m_proxy.calls.clear();
        m_proxy.failSet = false;
        m_service = std::make_unique<SingboxService>(
            *m_channel, *m_binary, m_proxy, serviceInputs(), SingboxServiceTimings{300, 1500, 300, {}, {}});
        m_servers.clear();
        m_nodes
            = {trojan(QStringLiteral("香港 01"), reachablePort()), trojan(QStringLiteral("日本 02"), reachablePort())};
        m_nodeFetches = 0;
        LogBuffer::instance().clear();
    }

    void cleanup()
    {
        if (m_home)
            m_home->dispose();
        m_home.reset();
        if (m_service)
            test::await(m_service->stop());
        m_service.reset();
        m_binary.reset();
        m_channel.reset();
        m_realChannel.reset();
    }

    // The first load starts the core and the selector poll finds the group and its latencies.
    void firstLoadStartsTheCore()
    {
        makeHome();
        QVERIFY(m_home->loading());
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        QVERIFY(!m_home->loading());
        QVERIFY(m_home->hasPlan());
        QCOMPARE(m_channel->starts, 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_home->groupNodes(), (QStringList{kAuto, QStringLiteral("香港 01"), QStringLiteral("日本 02")}), 10000);
        QCOMPARE(m_home->selectedNode(), kAuto);
        // The automatic group reads in the user's language; nodes by their own names.
        QCOMPARE(m_home->selectorText(), QStringLiteral("自动选择"));
        QVERIFY(m_home->openNodeSheet());
        const auto *model = m_home->nodeModel();
        QCOMPARE(model->data(model->index(0), NodeListModel::LabelRole).toString(), QStringLiteral("自动选择"));
        QCOMPARE(model->data(model->index(1), NodeListModel::LabelRole).toString(), QStringLiteral("香港 01"));
        // Nothing was cached by the fresh core, so every member is measured.
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->latencyLoading(), 10000);
        QVERIFY(m_home->latencies().value(QStringLiteral("香港 01")).has_value());
        QCOMPARE(m_home->nodesKey().count(QLatin1Char('|')), 1);
    }

    // The same servers in another order keep the core; a changed port restarts it; an empty
    // list never stops it.
    void restartsOnlyForChangedNodes()
    {
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        QCOMPARE(m_channel->starts, 1);

        std::reverse(m_nodes.begin(), m_nodes.end());
        test::await(m_home->fetchSubscribeTask());
        QCOMPARE(m_channel->starts, 1);

        m_nodes[0]["port"] = reachablePort();
        test::await(m_home->fetchSubscribeTask());
        QCOMPARE(m_channel->starts, 2);
        QVERIFY(m_home->coreRunning());

        m_nodes.clear();
        test::await(m_home->fetchSubscribeTask());
        QCOMPARE(m_channel->starts, 2);
        QVERIFY(test::await(m_service->isRunning()));
    }

    void emptyNodeListNeverStartsTheCore()
    {
        m_nodes.clear();
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->hasSubscribe(), 10000);
        QTRY_COMPARE(m_nodeFetches, 1);
        QCOMPARE(m_channel->starts, 0);
        QVERIFY(!m_home->coreRunning());
        QVERIFY(m_home->noNodes());
        QCOMPARE(m_home->selectorText(), QStringLiteral("暂无可用节点，请稍后刷新"));
    }

    void savedNode_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("keptInPreferences");
        QTest::newRow("reachable member restored")
            << QStringLiteral("日本 02") << true << QStringLiteral("日本 02") << true;
        QTest::newRow("silent member replaced by the automatic group")
            << QStringLiteral("日本 02") << false << kAuto << false;
        QTest::newRow("not a member: left alone") << QStringLiteral("美国 09") << true << kAuto << true;
    }
    void savedNode()
    {
        QFETCH(QString, saved);
        QFETCH(bool, reachable);
        QFETCH(QString, selected);
        QFETCH(bool, keptInPreferences);
        if (!reachable) {
            // Nothing listens there: the delay test of the saved node fails.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            m_nodes[1]["port"] = port;
        }
        m_l10n->prefs().settings().setValue(QStringLiteral("selected_node"), saved);
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->groupNodes().isEmpty(), 10000);
        QCOMPARE(m_home->selectedNode(), selected);
        QCOMPARE(m_l10n->prefs().settings().contains(QStringLiteral("selected_node")), keptInPreferences);
        const auto group = test::await(m_service->clashApi().fetchGroupInfo());
        QVERIFY(group);
        QCOMPARE(
            QString::fromStdString((*group)["now"].get<std::string>()), selected == saved && reachable ? saved : kAuto);
    }

    void nodeChosenWhileStoppedIsSavedAndAppliedLater()
    {
        makeHome();
        test::await(m_home->onNodeSelected(QStringLiteral("日本 02")));
        QCOMPARE(
            m_l10n->prefs().settings().value(QStringLiteral("selected_node")).toString(), QStringLiteral("日本 02"));
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->groupNodes().isEmpty(), 10000);
        QCOMPARE(m_home->selectedNode(), QStringLiteral("日本 02"));
    }

    void tunToggleIgnoredWhileStoppedOrToggling()
    {
        makeHome();
        test::await(m_home->toggleTunModeTask());
        QVERIFY(!m_service->tunMode());
        QCOMPARE(m_channel->starts, 0);

        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        // The stand-in serves no TUN inbound; the second start is refused like a cancelled prompt.
        m_channel->failures.emplace(2, PlatformError(PlatformError::kAuthCancelled, QString()));
        QSignalSpy messages(m_home.get(), &HomePageState::showMessage);
        m_home->toggleTunMode();
        QVERIFY(m_home->tunToggling());
        QVERIFY(m_service->tunMode());
        m_home->toggleTunMode(); // ignored while the first switch runs
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->tunToggling(), 10000);
        QCOMPARE(m_channel->starts, 2);
        QVERIFY(!m_service->tunMode());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("增强模式需要管理员权限，请在授权窗口中允许"));
    }

    void systemProxyFailureRevertsSilently()
    {
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        m_proxy.failSet = true;
        QSignalSpy messages(m_home.get(), &HomePageState::showMessage);
        test::await(m_home->toggleHttpProxyTask());
        QVERIFY(!m_home->systemProxyOn());
        QCOMPARE(messages.size(), 0);
    }

    // Once the switch is on, a request sent to the proxy address leaves through the core.
    void trafficFlowsThroughTheProxy()
    {
        LocalHttpServer web;
        web.respond(
            QStringLiteral("/hello"), 200, QByteArrayLiteral("through the core"), QByteArrayLiteral("text/plain"));
        QVERIFY(web.start());
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        test::await(m_home->toggleHttpProxyTask());
        QVERIFY(m_home->systemProxyOn());
        QCOMPARE(m_proxy.calls.last(), QStringLiteral("set 127.0.0.1:%1").arg(m_service->mixedPort()));

        QNetworkAccessManager nam;
        nam.setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(m_service->mixedPort())));
        QNetworkReply *reply = nam.get(QNetworkRequest(web.url(QStringLiteral("/hello"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->readAll(), QByteArrayLiteral("through the core"));
        reply->deleteLater();

        test::await(m_home->toggleHttpProxyTask());
        QCOMPARE(m_proxy.calls.last(), QStringLiteral("clear"));
    }

    // A channel that reports a core without one: the control API never answers, so the poll
    // tries its fifteen times and gives up; a core that vanishes ends the poll early.
    void selectorPoll_data()
    {
        QTest::addColumn<bool>("coreStaysUp");
        QTest::newRow("group never readable") << true;
        QTest::newRow("core gone") << false;
    }
    void selectorPoll()
    {
        QFETCH(bool, coreStaysUp);
        ScriptedChannel channel;
        SingboxService service(channel, *m_binary, m_proxy, serviceInputs(), SingboxServiceTimings{1, 1500, 1, {}, {}});
        HomeTimings timings = fastTimings();
        timings.selectorFirstDelayMs = 1;
        timings.selectorRetryMs = 1;
        HomePageState home(service, m_l10n->prefs(), backend(), nullptr, timings);
        home.start();
        QTRY_VERIFY_WITH_TIMEOUT(home.coreRunning(), 10000);
        if (!coreStaysUp)
            channel.running = false;
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("[SelectorInfo] max retries reached (15), abort polling"))
                || logged(QStringLiteral("[SelectorInfo] core stopped, abort polling")),
            10000);
        QCOMPARE(logged(QStringLiteral("[SelectorInfo] max retries reached (15), abort polling")), coreStaysUp);
        QCOMPARE(home.coreRunning(), coreStaysUp);
        QVERIFY(home.groupNodes().isEmpty());
        home.dispose();
    }

    void noticesAdvanceAndPause()
    {
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->notices().size() >= 2, 10000);
        QSignalSpy advance(m_home.get(), &HomePageState::noticeAdvanceRequested);
        QVERIFY(advance.wait(2000));
        QCOMPARE(advance[0][0].toInt(), 1);
        m_home->setNoticeIndex(m_home->notices().size() - 1);
        QVERIFY(advance.wait(2000));
        QCOMPARE(advance.last()[0].toInt(), 0);

        m_home->pauseNoticeTimer();
        advance.clear();
        QVERIFY(!advance.wait(200));
        m_home->resumeNoticeTimer();
        QVERIFY(advance.wait(2000));
    }

    void refreshOnlyAfterFiveMinutes()
    {
        QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        makeHome();
        m_home->setClock([&clock] { return clock; });
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->hasSubscribe(), 10000);
        QTRY_COMPARE(m_nodeFetches, 1);
        clock = clock.addSecs(299);
        m_home->refresh();
        QCOMPARE(m_nodeFetches, 1);
        clock = clock.addSecs(1);
        m_home->refresh();
        QTRY_COMPARE(m_nodeFetches, 2);
    }
};

QTEST_GUILESS_MAIN(TestHomeState)
#include "tst_home_state.moc"
