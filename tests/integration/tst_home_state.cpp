// The home tab's main loop against the mock panel and the stand-in core, with shrunk timings:
// the subscription loads, the core starts by itself, the selector group and latencies arrive,
// the switches route traffic. Paths that need the platform to misbehave (a refused
// elevation, a broken proxy setting) use a scripted channel or proxy instead.

#include "base/app_logger.h"
#include "base/preferences.h"
#include "platform/core_channel.h"
#include "platform/linux/core_channel_linux.h"
#include "platform/system_proxy.h"
#include "screens/dash/home/home_page_state.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "support/core_doubles.h"
#include "support/core_fixture.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/panel_requests.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace corvana;
using corvana::test::LocalHttpServer;
using corvana::test::MockPanelProcess;
using corvana::test::panelRequest;

namespace {

// The automatic group's raw name, as it appears in groupNodes(), selectedNode() and the control
// API's "now". The text shown to the user is the shorter "自动选择", so the two must not be swapped in
// comparisons.
const QString kAuto = QStringLiteral("自动选择（推荐）");

NodeRecord trojan(const QString &name, quint16 port)
{
    return test::trojanNode(name, port);
}

// The log buffer is one instance for the whole process. init() clears it, so a match comes from
// the current test or data row.
bool logged(const QString &needle)
{
    for (const LogEntry &entry : LogBuffer::instance().entries()) {
        if (entry.message.contains(needle))
            return true;
    }
    return false;
}

} // namespace

class TestHomeState : public QObject
{
    Q_OBJECT

    MockPanelProcess m_panel;
    PanelAccess m_access{std::make_shared<Session>(std::make_shared<MemoryTokenStore>())};
    QString m_token;
    std::unique_ptr<test::LocalizedPrefs> m_l10n;
    test::CoreFixture m_core;
    std::unique_ptr<HomePageState> m_home;

    // A real Linux channel with a scripted elevation, when a test needs one; outlives the
    // service built on it.
    QTemporaryDir m_scripts;
    std::unique_ptr<LinuxCoreChannel> m_linux;
    std::unique_ptr<test::CountingChannel> m_counting;

    // What the scripted node source hands out next.
    NodeList m_nodes;
    int m_nodeFetches = 0;

    static HomeTimings fastTimings()
    {
        HomeTimings t;
        t.selectorFirstDelayMs = 50;
        t.selectorRetryMs = 20;
        t.savedNodeProbeMs = 1000;
        t.cachedLatencyDelayMs = 20;
        t.measureTimeoutMs = 1000;
        t.updateCheckDelayMs = 10;
        // Far longer than the 10 s waits used here, which keeps the rule set refresh out of the
        // tests' way while the other delays are cut to at most a second.
        t.ruleSetRefreshDelayMs = 60'000;
        t.noticeIntervalMs = 40;
        t.noticeResumeDelayMs = 40;
        return t;
    }

    HomeBackend backend()
    {
        HomeBackend b;
        // The client is looked up on each call, so the sign-in made by init() applies to later
        // requests. The local shared pointer keeps that client alive across the co_await even if
        // another one is activated meanwhile.
        b.panelData = [access = &m_access](QString path) -> QCoro::Task<nlohmann::ordered_json> {
            const std::shared_ptr<ApiClient> client = access->client();
            const ApiResponse response = co_await client->get(path);
            // An answer without usable data becomes a null JSON value instead of an error.
            co_return extractData(response).value_or(nlohmann::ordered_json());
        };
        // Both arguments are ignored: the list is whatever the test has put in m_nodes. The
        // counter goes up on entry, so it counts fetches begun.
        b.fetchNodes = [this](QString, QString) -> QCoro::Task<NodeList> {
            ++m_nodeFetches;
            // A copy: g++ 12 moves a member named in co_return.
            NodeList nodes = m_nodes;
            co_return nodes;
        };
        b.subscriptionSuffix = QStringLiteral("&flag=");
        return b;
    }

    // Called by the tests and not by init(), so that a test can change saved preferences, nodes or
    // timings before the state is built.
    void makeHome(HomeTimings timings = fastTimings())
    {
        m_home = std::make_unique<HomePageState>(*m_core.service, m_l10n->prefs(), backend(), nullptr, timings);
    }

    void signInAs(const QString &email, const QString &password)
    {
        m_token = test::signIn(m_panel, email, password).token;
        QVERIFY(!m_token.isEmpty());
        ApiClientOptions options;
        const QString bearer = m_token;
        options.authToken = [bearer]() -> std::optional<QString> { return bearer; };
        // A panel that hangs is given up on within a test's patience.
        options.timeouts.receiveMs = 1500;
        m_access.activate(m_panel.base(), options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_panel.start());
        // The language is fixed because the tests compare Chinese texts literally.
        m_l10n = std::make_unique<test::LocalizedPrefs>(QStringLiteral("zh-CN"));
        QVERIFY(m_core.installAssets());
    }

    // Qt Test runs this before every test function and every data row, so each starts with a new
    // service, two nodes and zeroed counters.
    void init()
    {
        signInAs(QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345"));
        // Removes a selected_node left by an earlier test, which would otherwise change the
        // initial selection.
        m_l10n->prefs().settings().clear();
        QVERIFY(m_core.renew());
        QVERIFY(m_core.buildOnStandin(m_core.inputs(), test::CoreFixture::shrunkTimings()));
        // Both nodes get ports that answer, so their delay tests can succeed; the silent row of
        // savedNode() later overrides the second.
        m_nodes = {trojan(QStringLiteral("香港 01"), m_core.reachablePort()),
            trojan(QStringLiteral("日本 02"), m_core.reachablePort())};
        m_nodeFetches = 0;
        LogBuffer::instance().clear();
    }

    void cleanup()
    {
        const int cleared = panelRequest("DELETE", m_panel.url(QStringLiteral("/__mock/faults"))).status;
        if (m_home)
            m_home->dispose();
        m_home.reset();
        m_core.tearDown();
        m_counting.reset();
        m_linux.reset();
        // A fault left on the panel would fail the next test for a reason of this one.
        QCOMPARE(cleared, 200);
    }

    // The first load starts the core and the selector poll finds the group and its latencies.
    void firstLoadStartsTheCore()
    {
        makeHome();
        // Loading is already true before start(), so there is no moment at which an unstarted
        // state looks like an empty account.
        QVERIFY(m_home->loading());
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        QVERIFY(!m_home->loading());
        QVERIFY(m_home->hasPlan());
        QCOMPARE(m_core.channel->starts, 1);
        // The automatic group is itself the first member, so two nodes give three names. The same
        // order puts it at row 0 of the node model below.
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
        // The key joins the nodes with a bar, so two nodes give exactly one.
        QCOMPARE(m_home->nodesKey().count(QLatin1Char('|')), 1);
    }

    // The same servers in another order keep the core; a changed port restarts it; an empty
    // list never stops it.
    void restartsOnlyForChangedNodes()
    {
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        QCOMPARE(m_core.channel->starts, 1);

        // Only the order changes here. Awaiting the fetch lets the whole reload finish, so the
        // start count can be compared directly afterwards.
        std::reverse(m_nodes.begin(), m_nodes.end());
        test::await(m_home->fetchSubscribeTask());
        QCOMPARE(m_core.channel->starts, 1);

        // After the reversal index 0 is "日本 02". Its new port makes the list really different, and
        // the count goes from 1 to 2.
        m_nodes[0]["port"] = m_core.reachablePort();
        test::await(m_home->fetchSubscribeTask());
        QCOMPARE(m_core.channel->starts, 2);
        QVERIFY(m_home->coreRunning());

        m_nodes.clear();
        test::await(m_home->fetchSubscribeTask());
        QCOMPARE(m_core.channel->starts, 2);
        // Asks the service itself, so the check does not rest on the home state's own flag.
        QVERIFY(test::await(m_core.service->isRunning()));
    }

    // A node the core would refuse is left out; the node sheet's line says so, and the rest
    // connect.
    void refusedNodeIsLeftOutAndTold()
    {
        NodeRecord xhttp = trojan(QStringLiteral("美国 xhttp"), m_core.reachablePort());
        xhttp["rawConfig"]["type"] = "xhttp";
        m_nodes.push_back(xhttp);
        makeHome();
        QSignalSpy changed(m_home.get(), &HomePageState::leftOutTextChanged);
        QCOMPARE(m_home->leftOutText(), QString());
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_home->groupNodes(), (QStringList{kAuto, QStringLiteral("香港 01"), QStringLiteral("日本 02")}), 10000);
        QCOMPARE(m_home->leftOutText(), QStringLiteral("已略过 1 个节点：不支持的传输方式 xhttp"));
        QVERIFY(changed.count() > 0);
        QVERIFY(logged(
            QStringLiteral("node left out, the core would refuse it (unknown transport type: xhttp): 美国 xhttp")));
    }

    void emptyNodeListNeverStartsTheCore()
    {
        m_nodes.clear();
        makeHome();
        m_home->start();
        // The subscription still loads without nodes. Waiting for it and for the one fetch makes
        // sure the chance to start the core has passed before the count is checked.
        QTRY_VERIFY_WITH_TIMEOUT(m_home->hasSubscribe(), 10000);
        QTRY_COMPARE(m_nodeFetches, 1);
        QCOMPARE(m_core.channel->starts, 0);
        QVERIFY(!m_home->coreRunning());
        QVERIFY(m_home->noNodes());
        QCOMPARE(m_home->selectorText(), QStringLiteral("暂无可用节点，请稍后刷新"));
    }

    // Three fates of a saved choice. A member that answers is selected again; a member that does
    // not gives way to the automatic group and its preference is removed; a name outside the group
    // is not selected, but its preference stays.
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
            // Index 1 is "日本 02", the node this row saves. The port was just assigned by the
            // system and released again.
            m_nodes[1]["port"] = port;
        }
        // Written before the state is built, as if an earlier run had left it.
        m_l10n->prefs().settings().setValue(QStringLiteral("selected_node"), saved);
        makeHome();
        m_home->start();
        // The selection is compared as soon as the group is visible, so the saved node must
        // already be decided by then, including a probe that fails.
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->groupNodes().isEmpty(), 10000);
        QCOMPARE(m_home->selectedNode(), selected);
        QCOMPARE(m_l10n->prefs().settings().contains(QStringLiteral("selected_node")), keptInPreferences);
        const auto group = test::await(m_core.service->clashApi().fetchGroupInfo());
        QVERIFY(group);
        // The core must agree with the state. The condition groups as (selected == saved &&
        // reachable), so the first row expects "日本 02" and the other two the automatic group.
        QCOMPARE(
            QString::fromStdString((*group)["now"].get<std::string>()), selected == saved && reachable ? saved : kAuto);
    }

    // A member that does not answer is marked as timed out, apart from the untested ones; the
    // chosen order is a preference and the rows take it once the test is over.
    void speedTestMarksSilentMembersAndSortsFastestFirst()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        m_nodes.push_back(trojan(QStringLiteral("美国 03"), port));
        m_l10n->prefs().settings().setValue(QStringLiteral("node_sort"), 1);
        makeHome();
        m_home->start();
        QCOMPARE(m_home->nodeSort(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_home->groupNodes().size(), 4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->latencyLoading(), 10000);
        QVERIFY(m_home->openNodeSheet());
        const NodeListModel *model = m_home->nodeModel();
        QSignalSpy progress(model, &NodeListModel::testProgressChanged);
        test::await(m_home->speedTestTask());
        QVERIFY(!m_home->speedTesting());
        QCOMPARE(model->testDone(), 4);
        QCOMPARE(model->testTotal(), 4);
        QVERIFY(progress.count() >= 5);
        QCOMPARE(m_home->timedOut(), (QSet<QString>{QStringLiteral("美国 03")}));
        QCOMPARE(model->names().first(), kAuto);
        QCOMPARE(model->names().last(), QStringLiteral("美国 03"));
        const QModelIndex last = model->index(3);
        QCOMPARE(model->data(last, NodeListModel::StatusRole).toInt(), int(NodeListModel::TimedOut));
        QCOMPARE(model->data(last, NodeListModel::LatencyTextRole).toString(), QStringLiteral("超时"));
        QCOMPARE(model->data(model->index(1), NodeListModel::StatusRole).toInt(), int(NodeListModel::Measured));
        QVERIFY(
            model->data(model->index(1), NodeListModel::LatencyTextRole).toString().endsWith(QStringLiteral(" ms")));

        m_home->setNodeSort(0);
        QCOMPARE(m_l10n->prefs().settings().value(QStringLiteral("node_sort")).toInt(), 0);
        QCOMPARE(model->names(),
            (QStringList{kAuto, QStringLiteral("香港 01"), QStringLiteral("日本 02"), QStringLiteral("美国 03")}));
        // Opening the sheet again keeps the mark.
        m_home->closeNodeSheet();
        QVERIFY(m_home->openNodeSheet());
        QCOMPARE(model->data(model->index(3), NodeListModel::StatusRole).toInt(), int(NodeListModel::TimedOut));
    }

    // Choosing a member tells the view of the selection, its text and its latency, and of
    // nothing else; a member without a reading shows -1.
    void choosingAMemberAnnouncesOnlyTheSelection()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        m_nodes.push_back(trojan(QStringLiteral("美国 03"), port));
        makeHome();
        m_home->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_home->groupNodes().size(), 4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->latencyLoading(), 10000);
        test::await(m_home->onNodeSelected(QStringLiteral("香港 01")));
        QVERIFY(m_home->property("selectedLatency").toInt() > 0);
        // The cards read the same record through the property system.
        QCOMPARE(m_home->property("card").value<HomeCard>(), m_home->card());
        QVERIFY(m_home->card().hasDays);
        // Results of the first measurement are announced once per pass of the event loop; the
        // pass that announces the last of them runs here, so the spies below see only what
        // choosing the member sends.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QSignalSpy node(m_home.get(), &HomePageState::selectedNodeChanged);
        QSignalSpy text(m_home.get(), &HomePageState::selectorTextChanged);
        QSignalSpy latency(m_home.get(), &HomePageState::selectedLatencyChanged);
        QSignalSpy subscribe(m_home.get(), &HomePageState::subscribeChanged);
        QSignalSpy group(m_home.get(), &HomePageState::groupNodesChanged);
        QSignalSpy running(m_home.get(), &HomePageState::coreRunningChanged);
        QSignalSpy loading(m_home.get(), &HomePageState::loadingChanged);
        test::await(m_home->onNodeSelected(QStringLiteral("美国 03")));
        QCOMPARE(node.count(), 1);
        QCOMPARE(text.count(), 1);
        QCOMPARE(latency.count(), 1);
        QCOMPARE(m_home->property("selectedLatency").toInt(), -1);
        QCOMPARE(m_home->selectorText(), QStringLiteral("美国 03"));
        QCOMPARE(subscribe.count(), 0);
        QCOMPARE(group.count(), 0);
        QCOMPARE(running.count(), 0);
        QCOMPARE(loading.count(), 0);
    }

    void nodeChosenWhileStoppedIsSavedAndAppliedLater()
    {
        makeHome();
        // With no core running the choice can only be stored. The later start has to pick it up
        // from the preferences and select it once the group arrives.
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
        QVERIFY(!m_core.service->tunMode());
        QCOMPARE(m_core.channel->starts, 0);

        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        // The stand-in serves no TUN inbound; the second start is refused like a cancelled prompt.
        m_core.channel->failures.emplace(2, PlatformError(PlatformError::kAuthCancelled, QString()));
        QSignalSpy messages(m_home.get(), &HomePageState::showMessage);
        m_home->toggleTunMode();
        QVERIFY(m_home->tunToggling());
        QVERIFY(m_core.service->tunMode());
        m_home->toggleTunMode(); // ignored while the first switch runs
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->tunToggling(), 10000);
        // The refused start, then the core back in system-proxy mode.
        QCOMPARE(m_core.channel->starts, 3);
        QVERIFY(!m_core.service->tunMode());
        QVERIFY(m_home->coreRunning());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("增强模式需要管理员权限，请在授权窗口中允许"));
    }

    // As a normal user: system proxy on, then enhanced mode, whose elevated start fails. The
    // core comes back on the same ports within moments, the desktop points at it again, the
    // TUN switch shows off, and the user reads one text in their language.
    void failedTunStartBringsTheCoreBack_data()
    {
        QTest::addColumn<QString>("elevation");
        QTest::addColumn<bool>("restoreFails");
        QTest::addColumn<QString>("message");
        QTest::newRow("no pkexec installed")
            << QStringLiteral("missing") << false
            << QStringLiteral(
                   "增强模式需要管理员权限，但本机没有可用的授权工具（如 pkexec）。请安装后重试，或继续使用系统代理。");
        QTest::newRow("elevator ends before the core runs") << QStringLiteral(
            "fails") << false << QStringLiteral("增强模式启动失败，已恢复原来的连接。详情请查看日志。");
        QTest::newRow("the way back fails too") << QStringLiteral(
            "missing") << true << QStringLiteral("增强模式启动失败，且无法恢复连接。系统代理已关闭，请刷新后重试。");
    }
    void failedTunStartBringsTheCoreBack()
    {
        QFETCH(QString, elevation);
        QFETCH(bool, restoreFails);
        QFETCH(QString, message);
        QVERIFY(m_scripts.isValid());
        LinuxCoreChannelOptions options;
        options.privileged = [] { return false; };
        options.elevator = m_scripts.filePath(QStringLiteral("no-such-pkexec"));
        if (elevation == QLatin1String("fails")) {
            // pkexec that cannot reach a polkit agent: it ends at once with its own words.
            const QString script = m_scripts.filePath(QStringLiteral("pkexec-without-agent"));
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("#!/bin/sh\necho 'Error executing command as another user: No authentication agent found.' >&2\n"
                       "exit 1\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            options.elevator = script;
            options.helperPath = script;
            options.isProtected = [](const QString &) { return true; };
            QFile core(test::CoreFixture::standinCore());
            QVERIFY(core.open(QIODevice::ReadOnly));
            options.coreSha256
                = QString::fromLatin1(QCryptographicHash::hash(core.readAll(), QCryptographicHash::Sha256).toHex());
        }
        m_linux = std::make_unique<LinuxCoreChannel>(options);
        m_counting = std::make_unique<test::CountingChannel>(*m_linux);
        // The core init() installed stays in the data folder, so nothing new is installed.
        m_core.buildOn(*m_counting, m_core.inputs(), test::CoreFixture::shrunkTimings());
        QVERIFY(QFileInfo::exists(test::await(m_core.binary->resolveRunnableBinaryPath())));
        if (restoreFails)
            m_counting->failures.emplace(3, PlatformError(QStringLiteral("START_FAILED"), QStringLiteral("port busy")));

        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        test::await(m_home->toggleHttpProxyTask());
        QVERIFY(m_home->systemProxyOn());
        const int mixedPort = m_core.service->mixedPort();
        const QString controller = m_core.service->controllerAddress();
        QSignalSpy messages(m_home.get(), &HomePageState::showMessage);

        m_home->toggleTunMode();
        QVERIFY(m_home->tunOn());
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->tunToggling(), 5000);

        QCOMPARE(m_counting->starts, 3);
        QVERIFY(!m_home->tunOn());
        QVERIFY(!m_core.service->tunMode());
        QCOMPARE(m_core.service->mixedPort(), mixedPort);
        QCOMPARE(m_core.service->controllerAddress(), controller);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(messages[0][1].toString(), message);
        if (restoreFails) {
            QVERIFY(!m_home->coreRunning());
            QVERIFY(!m_home->systemProxyOn());
            QVERIFY(!test::await(m_core.service->isRunning()));
            QCOMPARE(m_core.proxy.calls.last(), QStringLiteral("clear"));
            QCOMPARE(m_home->selectorText(), QStringLiteral("准备中…"));
            return;
        }
        QVERIFY(m_home->coreRunning());
        QVERIFY(m_home->systemProxyOn());
        QVERIFY(test::await(m_core.service->isRunning()));
        QCOMPARE(m_core.proxy.calls.last(), QStringLiteral("set 127.0.0.1:%1").arg(mixedPort));
        // The address the desktop points at answers: the core really runs there.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(mixedPort));
        QVERIFY(probe.waitForConnected(3000));
        // And the node card follows the new core again.
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->groupNodes().isEmpty(), 10000);
    }

    // A refresh that fails after a first load keeps the card and says so, in the user's
    // language or the panel's own words; the refresh icon stops.
    void failedRefreshIsSaid_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("message");
        const QString stale = QStringLiteral("订阅信息刷新失败，当前显示的是上次获取的内容");
        QTest::newRow("500 with an HTML page")
            << QByteArray(R"({"status":500,"body":"<html><body>Bad gateway</body></html>","content_type":"text/html"})")
            << stale;
        QTest::newRow("200 with an HTML page")
            << QByteArray(R"({"status":200,"body":"<html><body>maintenance</body></html>","content_type":"text/html"})")
            << stale;
        QTest::newRow("500 with the panel's message")
            << QByteArray(R"({"status":500,"body":{"message":"服务器维护中"},"content_type":"application/json"})")
            << QStringLiteral("服务器维护中");
        QTest::newRow("hang") << QByteArray(R"({"hang":true})") << QStringLiteral("请求超时，请检查网络后重试。");
    }
    void failedRefreshIsSaid()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, message);
        makeHome();
        m_home->start();
        // The first load has run to its end (the core started).
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        const HomeCard before = m_home->card();
        QByteArray body = fault;
        body.insert(1, R"("path":"user/getSubscribe",)");
        QCOMPARE(panelRequest("POST", m_panel.url(QStringLiteral("/__mock/faults")), body).status, 200);
        QSignalSpy messages(m_home.get(), &HomePageState::showMessage);
        m_home->reload();
        QVERIFY(m_home->refreshing());
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->refreshing(), 8000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(messages[0][1].toString(), message);
        QVERIFY(m_home->hasPlan());
        QCOMPARE(m_home->card(), before);
        QVERIFY(m_home->error().isEmpty());
    }

    // The exit location: unknown in words until a lookup succeeds; a later failure keeps the
    // place found before.
    void exitLocationUnknownUntilFound()
    {
        std::optional<IpLocation> answer;
        int lookups = 0;
        HomeBackend b = backend();
        b.lookupLocation = [&answer, &lookups](
                               std::optional<QString>, std::optional<int>) -> QCoro::Task<std::optional<IpLocation>> {
            ++lookups;
            std::optional<IpLocation> copy = answer;
            co_return copy;
        };
        m_home
            = std::make_unique<HomePageState>(*m_core.service, m_l10n->prefs(), std::move(b), nullptr, fastTimings());
        QVERIFY(!m_home->locationUnknown());
        test::await(m_home->fetchIpLocation());
        QCOMPARE(lookups, 1);
        QVERIFY(m_home->locationUnknown());
        QVERIFY(!m_home->location().known);

        answer = IpLocation{
            QStringLiteral("203.0.113.9"), 35.6895, 139.6917, QStringLiteral("日本"), QStringLiteral("东京")};
        test::await(m_home->fetchIpLocation());
        QVERIFY(!m_home->locationUnknown());
        QCOMPARE(m_home->location().city, QStringLiteral("东京"));

        answer.reset();
        test::await(m_home->fetchIpLocation());
        QVERIFY(!m_home->locationUnknown());
        QCOMPARE(m_home->location().city, QStringLiteral("东京"));
    }

    // A proxy setting the desktop refuses, or one it has no way to write: the switch reverts
    // and the user is told, with the address to enter by hand where that is the way.
    void systemProxyFailureRevertsAndSaysWhy_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << QStringLiteral("singbox.system_proxy_failed") << QStringLiteral("设置系统代理失败");
        QTest::newRow("neither GNOME nor KDE") << QStringLiteral("singbox.system_proxy_unsupported")
                                               << QStringLiteral("当前桌面环境无法自动设置系统代理。请在系统设置中手动"
                                                                 "将 HTTP 和 SOCKS 代理设为 %1，或改用增强模式。");
    }
    void systemProxyFailureRevertsAndSaysWhy()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->coreRunning(), 10000);
        m_core.proxy.failSet = true;
        m_core.proxy.failKey = key;
        QSignalSpy messages(m_home.get(), &HomePageState::showMessage);
        test::await(m_home->toggleHttpProxyTask());
        QVERIFY(!m_home->systemProxyOn());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(messages[0][1].toString(),
            message.contains(QLatin1String("%1"))
                ? message.arg(QStringLiteral("127.0.0.1:") + QString::number(m_core.service->mixedPort()))
                : message);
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
        // The address handed to the system is the loopback address with the core's mixed port, the
        // same port the request below uses.
        QCOMPARE(m_core.proxy.calls.last(), QStringLiteral("set 127.0.0.1:%1").arg(m_core.service->mixedPort()));

        QNetworkAccessManager nam;
        // The proxy is named explicitly, so the request reaches the core without depending on the
        // machine's own settings.
        nam.setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(m_core.service->mixedPort())));
        QNetworkReply *reply = nam.get(QNetworkRequest(web.url(QStringLiteral("/hello"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->readAll(), QByteArrayLiteral("through the core"));
        reply->deleteLater();

        // A second toggle switches back off, and the last recorded call must then be the clearing
        // one.
        test::await(m_home->toggleHttpProxyTask());
        QCOMPARE(m_core.proxy.calls.last(), QStringLiteral("clear"));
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
        // Channel, service and home state are declared in the order they depend on each other, so
        // they are destroyed in reverse and no reference outlives its target.
        test::ScriptedChannel channel;
        SingboxService service(
            channel, *m_core.binary, m_core.proxy, m_core.inputs(), SingboxServiceTimings{1, 1500, 1, {}, {}});
        HomeTimings timings = fastTimings();
        // With 1 ms delays, fifteen tries fit easily into the 10 s wait.
        timings.selectorFirstDelayMs = 1;
        timings.selectorRetryMs = 1;
        HomePageState home(service, m_l10n->prefs(), backend(), nullptr, timings);
        home.start();
        QTRY_VERIFY_WITH_TIMEOUT(home.coreRunning(), 10000);
        if (!coreStaysUp)
            channel.running = false;
        // Either closing message ends the wait; the comparison after it decides which one was
        // right. With the core up it must be the retry limit, with the core gone the early stop.
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("[SelectorInfo] max retries reached (15), abort polling"))
                || logged(QStringLiteral("[SelectorInfo] core stopped, abort polling")),
            10000);
        QCOMPARE(logged(QStringLiteral("[SelectorInfo] max retries reached (15), abort polling")), coreStaysUp);
        QCOMPARE(home.coreRunning(), coreStaysUp);
        QVERIFY(home.groupNodes().isEmpty());
        // cleanup() only disposes of m_home, so this local state has to do it here.
        home.dispose();
    }

    void noticesAdvanceAndPause()
    {
        makeHome();
        m_home->start();
        // At least two notices are needed, or the step from index 0 to 1 could not be told from a
        // wrap to 0.
        QTRY_VERIFY_WITH_TIMEOUT(m_home->notices().size() >= 2, 10000);
        QSignalSpy advance(m_home.get(), &HomePageState::noticeAdvanceRequested);
        QVERIFY(advance.wait(2000));
        QCOMPARE(advance[0][0].toInt(), 1);
        // The signal only asks for an index; the position changes through this setter. From the
        // last one the request must wrap: with three notices, 2 is followed by 0.
        m_home->setNoticeIndex(m_home->notices().size() - 1);
        QVERIFY(advance.wait(2000));
        QCOMPARE(advance.last()[0].toInt(), 0);

        m_home->pauseNoticeTimer();
        advance.clear();
        // Notices turn every 40 ms here, so 200 ms of silence covers about five missed turns.
        QVERIFY(!advance.wait(200));
        m_home->resumeNoticeTimer();
        QVERIFY(advance.wait(2000));
    }

    // The advance timer runs only while a tick could turn a page: it stops under the
    // pointer, with the window hidden and with a single notice, and a resume starts it again.
    void noticeTimerRunsOnlyWhenItCanTurn_data()
    {
        QTest::addColumn<QString>("pause");
        QTest::newRow("pointer") << QStringLiteral("pointer");
        QTest::newRow("window hidden") << QStringLiteral("window");
        QTest::newRow("another tab") << QStringLiteral("tab");
    }
    void noticeTimerRunsOnlyWhenItCanTurn()
    {
        QFETCH(QString, pause);
        makeHome();
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->notices().size() >= 2, 10000);
        QVERIFY(m_home->noticeTimerRunning());
        if (pause == QLatin1String("window"))
            m_home->setWindowVisible(false);
        else
            m_home->pauseNoticeTimer();
        QVERIFY(m_home->noticePaused());
        QVERIFY(!m_home->noticeTimerRunning());

        QSignalSpy advance(m_home.get(), &HomePageState::noticeAdvanceRequested);
        if (pause == QLatin1String("pointer"))
            m_home->resumeNoticeTimer();
        else if (pause == QLatin1String("window"))
            m_home->setWindowVisible(true);
        else
            m_home->resumeCarousel();
        QVERIFY(advance.wait(2000));
        QVERIFY(!m_home->noticePaused());
        QVERIFY(m_home->noticeTimerRunning());
    }

    void singleNoticeHasNoTimer()
    {
        panelRequest("POST", m_panel.url(QStringLiteral("/__mock/faults")),
            R"({"path":"user/notice/fetch","body":{"status":"success","message":"操作成功","data":[)"
            R"({"id":1,"title":"维护通知","content":"今晚维护","show":1}]}})");
        makeHome();
        m_home->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_home->notices().size(), 1, 10000);
        QVERIFY(!m_home->noticeTimerRunning());
        m_home->setWindowVisible(false);
        m_home->setWindowVisible(true);
        QVERIFY(!m_home->noticeTimerRunning());
    }

    void refreshOnlyAfterFiveMinutes()
    {
        // The state reads its clock until it is disposed, after this function has returned.
        const auto clock = std::make_shared<QDateTime>(QDateTime::fromSecsSinceEpoch(1'800'000'000));
        makeHome();
        m_home->setClock([clock] { return *clock; });
        m_home->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->hasSubscribe(), 10000);
        QTRY_COMPARE(m_nodeFetches, 1);
        *clock = clock->addSecs(299);
        m_home->refresh();
        QCOMPARE(m_nodeFetches, 1);
        *clock = clock->addSecs(1);
        m_home->refresh();
        QTRY_COMPARE(m_nodeFetches, 2);
    }
};

// No GUI application is created: the state is driven through its C++ methods and signals, without
// QML or a window.
QTEST_GUILESS_MAIN(TestHomeState)
#include "tst_home_state.moc"
