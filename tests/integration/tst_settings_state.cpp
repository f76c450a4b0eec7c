// The settings tab and its pages against the mock panel, small local servers and the
// stand-in core: account rows, routing mode, auto-renewal, website, password, log-out, LAN
// access and the routing rule editor.

#include "base/preferences.h"
#include "platform/core_channel.h"
#include "platform/system_proxy.h"
#include "screens/dash/settings/proxy_settings_state.h"
#include "screens/dash/settings/routing_rules_state.h"
#include "screens/dash/settings/settings_page_state.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/clash_api.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "support/core_doubles.h"
#include "support/core_fixture.h"
#include "support/local_http_server.h"
#include "support/panel_requests.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace corvana;
using corvana::test::LocalHttpServer;
using corvana::test::MockPanelProcess;

namespace {

NodeRecord trojan(const QString &name, quint16 port)
{
    return test::trojanNode(name, port);
}

// Where the client sends a panel path on a local server activated as a panel.
QString apiPath(const char *path)
{
    // The prefix and the path are joined as they stand, with a slash put in front. The path is
    // therefore given without a leading slash, as in "user/info"; with one of its own it would
    // name a different route than the one the client asks for.
    return QLatin1Char('/') + apiPrefix() + QLatin1String(path);
}

// Builds a canned answer for one route. The type defaults to JSON because the panel's answers are
// JSON; the quick-login test passes "text/plain" to play a server that breaks down outside the
// panel's own error format.
LocalHttpServer::Route answer(int status, const QByteArray &body, const QByteArray &type = "application/json")
{
    LocalHttpServer::Route route;
    route.status = status;
    route.contentType = type;
    route.body = body;
    return route;
}

// One showMessage signal taken apart. The kind is kept as a plain int, so tests compare it with an
// AppToast value cast to int.
struct Message
{
    int kind;
    QString text;
};

// Reads the first two arguments of every recorded signal, so it fits the showMessage signal of the
// settings, proxy and routing rule states alike. The list is a snapshot: call it again after
// further signals. It is empty when nothing was sent, so check the count before using at(0).
QList<Message> messages(const QSignalSpy &spy)
{
    QList<Message> out;
    for (const auto &args : spy)
        out.append({args.at(0).toInt(), args.at(1).toString()});
    return out;
}

// The same account goes to the core through serviceInputs, to the page through its account source,
// and into the proxy requests. The three must agree, or the core would answer 407 to the
// credentials that the LAN test expects to be served.
const InboundUser kLanAccount{QStringLiteral("lan-Test1234"), QStringLiteral("Pw0rd4TheLanInboundOnly")};

// One request through a proxy port: the status line of the answer (empty when the
// connection closed without one) and whether the target server saw a connection.
QByteArray connectThrough(int proxyPort, const QByteArray &authority, const QByteArray &authorization)
{
    // The waits below block this thread without running its event loop, so the proxy under test
    // has to answer from elsewhere. A proxy living on this thread could not reply before the
    // timeouts.
    QTcpSocket socket;
    // Connects straight to the given port. Without this the socket would follow the application's
    // proxy settings and might reach the port through another proxy.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, quint16(proxyPort));
    if (!socket.waitForConnected(5000))
        return "no connection";
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!authorization.isEmpty())
        request += "Proxy-Authorization: " + authorization + "\r\n";
    socket.write(request + "\r\n");
    QByteArray answer;
    // The answer's head may arrive in several pieces, so reading goes on until the blank line that
    // ends it. A timeout or a closed connection makes the wait return false and ends the loop with
    // whatever has come so far.
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

// Value of a Basic authorization header: user and password joined by a colon, as UTF-8, then
// base64. The first colon is the separator, so the user name must not contain one.
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

} // namespace

// Each test, and each data row, gets cleared preferences, a fresh session for the demo account and
// a new core service from init. The mock panel is started once and shared by the whole run, so
// what a test changes in a panel account is still there for later tests; tests that do so sign in
// with an account of their own. Helpers that replace the session or the service have to run before
// the state under test is made.
class TestSettingsState : public QObject
{
    Q_OBJECT

    MockPanelProcess m_panel;
    // Replaced by every signInAs. makeSettings hands the current object to the state, so sign in
    // first and build the state afterwards.
    std::unique_ptr<PanelAccess> m_access;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<Localization> m_localization;
    test::ScriptedChannel m_scripted;
    test::CoreFixture m_core;
    // Addresses handed to the desktop in the current test, in order. They are recorded even while
    // m_browserWorks is false, so an entry means an attempt and not a success.
    QList<QUrl> m_opened;
    // Whether the desktop opens addresses (false: no browser).
    bool m_browserWorks = true;

    // The LAN switch and the routing rules come from the test's preferences.
    SingboxService::Inputs serviceInputs()
    {
        // Starts from the fixture's inputs and replaces three of them, so that the LAN switch, the
        // custom rules and the LAN account come from this test class.
        SingboxService::Inputs in = m_core.inputs();
        // Reads the preference at each call, so a value changed after the service was built counts
        // at the next start of the core. A missing key reads as false. The raw pointer is valid
        // because m_prefs is declared before m_core and is therefore destroyed after it.
        in.allowLan = [prefs = m_prefs.get()] { return prefs->settings().value(QStringLiteral("allow_lan")).toBool(); };
        in.customRules = [prefs = m_prefs.get()] { return RoutingRuleStore(*prefs).loadForConfig(); };
        // The lambda captures nothing, so the coroutine it starts does not depend on the lambda
        // object staying alive.
        in.lanUser = []() -> QCoro::Task<InboundUser> { co_return kLanAccount; };
        return in;
    }

    // The core service on the stand-in core (real) or on a channel that only says whether
    // a core runs (scripted).
    void makeService(bool real)
    {
        // init has already built a service on the scripted channel, so that one is taken down
        // before the fixture is renewed and a service of the other sort is built.
        m_core.tearDown();
        QVERIFY(m_core.renew());
        if (real)
            QVERIFY(m_core.buildOnStandin(serviceInputs(), test::CoreFixture::shrunkTimings()));
        else
            QVERIFY(m_core.buildOn(m_scripted, serviceInputs(), test::CoreFixture::shrunkTimings()));
    }

    void startRealCore()
    {
        makeService(true);
        test::await(
            m_core.service->connectWithNodes({trojan(QStringLiteral("香港 01"), m_core.reachablePort())}, false));
        // Checked here so that a core that did not start is reported at this line rather than as a
        // puzzling failure further down.
        QVERIFY(test::await(m_core.service->isRunning()));
    }

    // Signs in on the mock panel directly and places the token in a new session, so the sign-in
    // screen is not involved. Calling it again within a test replaces the session that init made.
    void signInAs(const QString &email, const QString &password)
    {
        const QString token = test::signIn(m_panel, email, password).token;
        QVERIFY2(!token.isEmpty(), qPrintable(email));
        // The token store lives in memory and is new each time, so a token from an earlier test
        // cannot leak into this one and nothing is written to the system's key storage.
        m_access = std::make_unique<PanelAccess>(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
        test::await(m_access->session().saveAuthToken(token));
        // Points the client at the mock panel. Tests that need a failing or hand-written panel
        // call activate a second time with the address of their own local server.
        m_access->activate(m_panel.base());
    }

    // Builds a settings state on the current session, service and preferences, with a desktop that
    // merely records. Two states made in one test share all of these, which is how tests check
    // that a value was really stored and not just held by the first state.
    std::unique_ptr<SettingsPageState> makeSettings(SettingsConfig config = {})
    {
        SettingsBackend backend;
        // Stands in for the desktop's browser: notes the address and reports success or failure as
        // m_browserWorks says. No window opens during the tests.
        backend.openUrl = [this](const QUrl &url) {
            m_opened << url;
            return m_browserWorks;
        };
        // A fixed version, so the footer text can be compared in full.
        backend.appVersion = QStringLiteral("1.4.2");
        return std::make_unique<SettingsPageState>(*m_access, *m_core.service, *m_prefs, backend, config);
    }

private slots:
    // Runs once before all tests. The preferences come first because the localization is built on
    // them, and the language is set to English because many tests compare the shown texts word for
    // word.
    void initTestCase()
    {
        QVERIFY(m_panel.start());
        // The file has a fixed name and may hold values from an earlier run; init clears them
        // before each test.
        m_prefs = std::make_unique<Preferences>(QDir::tempPath() + QStringLiteral("/tst_settings_state_prefs.ini"));
        m_localization = std::make_unique<Localization>(*m_prefs);
        m_localization->init(QStringLiteral("en"));

        QVERIFY(m_core.installAssets());
    }

    void init()
    {
        // Clearing also removes the stored language, so it is written back right after. Without
        // the clearing, a mode, LAN switch or rule list left by one test would change the start of
        // the next.
        m_prefs->settings().clear();
        m_prefs->settings().setValue(QStringLiteral("locale"), QStringLiteral("en"));
        // The test about leaving with pending changes sets this to true. Tests built on a stopped
        // core need it false again.
        m_scripted.running = false;
        m_opened.clear();
        signInAs(QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345"));
        // Most tests need no running core, so the scripted channel is the default; the others call
        // startRealCore, which replaces it.
        makeService(false);
    }

    // Qt Test calls this after failed tests and after each data row too, so a core started by one
    // test does not run on into the next.
    void cleanup() { m_core.tearDown(); }

    // ---- Account ------------------------------------------------------------------------------

    void userInfoRecord_data()
    {
        // The balance column holds the text expected from formatBalance, with the panel's number
        // read as hundredths: 12345 becomes ¥123.45. An empty text stands for a balance that could
        // not be read.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<bool>("autoRenewal");
        // clang-format off
        QTest::addRow("cents") << QByteArray(R"({"email":"a@b.c","balance":12345,"auto_renewal":1})") << "a@b.c" << "¥123.45" << true;
        // A balance of zero is a known balance and is shown as ¥0.00, unlike the unreadable one
        // further down, which shows nothing.
        QTest::addRow("zero") << QByteArray(R"({"email":"a@b.c","balance":0,"auto_renewal":0})") << "a@b.c" << "¥0.00" << false;
        // The panel may send numbers as text: "500" is read like 500 and gives ¥5.00, and "1"
        // switches the renewal on like 1 does.
        QTest::addRow("texts") << QByteArray(R"({"email":"a@b.c","balance":"500","auto_renewal":"1"})") << "a@b.c" << "¥5.00" << true;
        // A renewal value other than one or true does not count as on, so 2 reads as off. The
        // missing email is accepted and leaves the field unset. The balance of 7 checks the
        // padding: ¥0.07 and not ¥0.7.
        QTest::addRow("renewal 2 is off") << QByteArray(R"({"balance":7,"auto_renewal":2})") << "" << "¥0.07" << false;
        // Fields of the wrong type are dropped one by one instead of failing the record: the
        // numeric email and the word for a balance end up unset, while the renewal beside them is
        // still read.
        QTest::addRow("unreadable balance") << QByteArray(R"({"email":5,"balance":"lots","auto_renewal":true})") << "" << "" << true;
        // clang-format on
    }
    void userInfoRecord()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, email);
        QFETCH(QString, balance);
        QFETCH(bool, autoRenewal);
        const json::Value value = json::parse(payload);
        const auto info = UserInfo::fromPayload(&value);
        QVERIFY(info);
        QCOMPARE(info->email.value_or(QString()), email);
        QCOMPARE(info->balance ? formatBalance(*info->balance) : QString(), balance);
        QCOMPARE(info->autoRenewal, autoRenewal);
        // Valid JSON that is not an object gives no record at all, rather than a record with every
        // field unset.
        const json::Value list = json::parse(QByteArray("[1]"));
        QVERIFY(!UserInfo::fromPayload(&list));
    }

    void rowsPerConfiguration_data()
    {
        // One deposit column serves two rows of the tab: the test expects the auto-renewal switch
        // exactly where the deposit entry is shown.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("deposit");
        QTest::addColumn<bool>("redeem");
        QTest::addRow("XiaoV2Board") << QStringLiteral("XiaoV2Board") << true << true;
        QTest::addRow("XBoard") << QStringLiteral("XBoard") << false << true;
        QTest::addRow("V2Board") << QStringLiteral("V2Board") << false << false;
    }
    void rowsPerConfiguration()
    {
        QFETCH(QString, backend);
        QFETCH(bool, deposit);
        QFETCH(bool, redeem);
        SettingsConfig config;
        config.backendType = backend;
        // The ticket row is switched on by the configuration and must appear with every backend.
        // The traffic log and support settings stay at their defaults, and those rows stay hidden.
        config.showTicket = true;
        const auto settings = makeSettings(config);
        QCOMPARE(settings->showDeposit(), deposit);
        QCOMPARE(settings->showAutoRenewal(), deposit);
        QCOMPARE(settings->showRedeem(), redeem);
        QVERIFY(settings->showTickets());
        QVERIFY(!settings->showTrafficLog());
        QVERIFY(!settings->showSupport());
    }

    void accountFromPanel()
    {
        const auto settings = makeSettings();
        // Before the first answer the email shows a loading text, which is distinct from the dash
        // shown after a failure.
        QCOMPARE(settings->emailText(), QStringLiteral("Loading…"));
        test::await(settings->loadUserInfo());
        QVERIFY(!settings->userLoading());
        QCOMPARE(settings->emailText(), QStringLiteral("demo@corvana.test"));
        QCOMPARE(settings->balanceText(), QStringLiteral("¥123.45"));
        QVERIFY(settings->autoRenewalKnown());
        QVERIFY(!settings->autoRenewal());
        QVERIFY(!settings->showReloadHint());
        // The system it runs on, not the word the panel's user-agent carries.
#if defined(Q_OS_WIN)
        QCOMPARE(settings->footerText(), QStringLiteral("windows · v1.4.2"));
#else
        QCOMPARE(settings->footerText(), QStringLiteral("linux · v1.4.2"));
#endif
    }

    // A failing panel ends the loading mark quietly and invites a pull-down.
    void accountFailureIsQuiet()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        // The local server takes the panel's place and fails this one request with a message. The
        // message must not be shown: the test ends with no toast and a reload hint instead.
        server.route(apiPath("user/info"), answer(500, R"({"message":"down"})"));
        m_access->activate(server.url().toString());
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        test::await(settings->loadUserInfo());
        QVERIFY(!settings->userLoading());
        // The dash replaces the loading text, so a failed load does not look like one still under
        // way.
        QCOMPARE(settings->emailText(), QStringLiteral("—"));
        QCOMPARE(settings->balanceText(), QStringLiteral("—"));
        QVERIFY(settings->showReloadHint());
        QCOMPARE(toasts.count(), 0);
    }

    void autoRenewalRoundTrip()
    {
        // This account starts with auto-renewal on, while the demo account has it off, so the
        // round trip can begin by switching it off.
        signInAs(QStringLiteral("expiring@corvana.test"), QStringLiteral("expiring12345"));
        const auto settings = makeSettings();
        test::await(settings->loadUserInfo());
        QVERIFY(settings->autoRenewal());
        test::await(settings->setAutoRenewalTask(false));
        QVERIFY(!settings->renewalUpdating());
        QVERIFY(!settings->autoRenewal());
        // The value shown is the one read back from the panel.
        const auto fresh = makeSettings();
        // A second state has no memory of the switch, so what it shows must come from the panel.
        // This tells a stored change from one that was merely displayed.
        test::await(fresh->loadUserInfo());
        QVERIFY(!fresh->autoRenewal());
        // Tests the other direction, and also leaves the shared panel's account as it was found.
        test::await(settings->setAutoRenewalTask(true));
        QVERIFY(settings->autoRenewal());
    }

    void autoRenewalFailureShowsPanelMessage()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        // The refusal carries the panel's own text, which the toast must show unchanged even
        // though the interface is in English.
        server.route(apiPath("user/update"), answer(400, R"({"message":"续费失败"})"));
        m_access->activate(server.url().toString());
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        test::await(settings->setAutoRenewalTask(true));
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).kind, int(AppToast::Error));
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("续费失败"));
        QVERIFY(!settings->renewalUpdating());
        // The request sends the switch as the number 1 and not as true, with no other field. The
        // comparison is byte for byte, so a changed key order or spacing would fail it too.
        QCOMPARE(server.lastRequest().body, QByteArray(R"({"auto_renewal":1})"));
    }

    // ---- Routing mode ---------------------------------------------------------------------------

    void modeWithCoreStopped_data()
    {
        // With the core stopped, the mode comes from the preference, or is "rule" when none is
        // stored. An unknown stored mode such as "script" is kept as the mode, but as it is not in
        // the list the index falls back to 0.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("index");
        QTest::addRow("nothing stored") << QString() << QStringLiteral("rule") << 0;
        QTest::addRow("global stored") << QStringLiteral("global") << QStringLiteral("global") << 1;
        QTest::addRow("unknown stored") << QStringLiteral("script") << QStringLiteral("script") << 0;
    }
    void modeWithCoreStopped()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mode);
        QFETCH(int, index);
        // The empty row leaves the key out altogether, which is the state of a new install,
        // instead of storing an empty text.
        if (!stored.isEmpty())
            m_prefs->settings().setValue(QStringLiteral("clash_mode"), stored);
        const auto settings = makeSettings();
        test::await(settings->loadClashMode());
        QCOMPARE(settings->mode(), mode);
        // A stopped core cannot be asked for its modes, so the list is this fixed pair whatever is
        // stored.
        QCOMPARE(settings->modeList(), (QStringList{QStringLiteral("rule"), QStringLiteral("global")}));
        QCOMPARE(settings->modeIndex(), index);
    }

    void modeChosenWhileStoppedIsOnlyStored()
    {
        const auto settings = makeSettings();
        test::await(settings->loadClashMode());
        QSignalSpy changes(settings.get(), &SettingsPageState::modeChanged);
        test::await(settings->setClashModeTask(QStringLiteral("global")));
        QCOMPARE(settings->mode(), QStringLiteral("global"));
        QVERIFY(!settings->modeSwitching());
        QCOMPARE(m_prefs->settings().value(QStringLiteral("clash_mode")).toString(), QStringLiteral("global"));
        // One change sends the signal twice. The count is taken again after the repeated choice
        // below, where it has to stay at 2.
        QCOMPARE(changes.count(), 2);
        // The same mode again changes nothing.
        test::await(settings->setClashModeTask(QStringLiteral("global")));
        QCOMPARE(changes.count(), 2);
    }

    void modeLabels()
    {
        // Only certain spellings are known: "Rule" and "global" have a label, but "GLOBAL" has
        // none, so the lookup does not simply ignore case. An unknown mode gives an empty key and
        // the help icon rather than an error.
        QCOMPARE(SettingsPageState::modeInfo(QStringLiteral("Rule")).key, QStringLiteral("settings.rule_mode"));
        QCOMPARE(SettingsPageState::modeInfo(QStringLiteral("global")).key, QStringLiteral("settings.global_mode"));
        QCOMPARE(SettingsPageState::modeInfo(QStringLiteral("Direct")).key, QString());
        QCOMPARE(SettingsPageState::modeInfo(QStringLiteral("Direct")).icon, QStringLiteral("help_outline"));
        QCOMPARE(SettingsPageState::modeInfo(QStringLiteral("GLOBAL")).key, QString());
    }

    // A running core answers with its own modes; a change reaches the core and the preference.
    void modeFromRunningCore()
    {
        startRealCore();
        const auto settings = makeSettings();
        test::await(settings->loadClashMode());
        const QStringList modes = settings->modeList();
        // The test switches to the second mode, so the core has to offer two at least; this also
        // guards the modes.at(1) below.
        QVERIFY2(modes.size() >= 2, qPrintable(modes.join(',')));
        QCOMPARE(settings->mode(), modes.first());
        QCOMPARE(settings->modeIndex(), 0);

        const QString other = modes.at(1);
        test::await(settings->setClashModeTask(other));
        QCOMPARE(settings->mode(), other);
        QCOMPARE(settings->modeIndex(), 1);
        QCOMPARE(m_prefs->settings().value(QStringLiteral("clash_mode")).toString(), other);
        // Asks the core itself through its control API. The state's own mode would look right even
        // if the change had not reached the core.
        const auto core = test::await(m_core.service->clashApi().fetchClashConfig());
        QVERIFY(core);
        QCOMPARE(QString::fromStdString((*core)["mode"].get<std::string>()), other);
        // Reading again shows what the core holds now.
        const auto again = makeSettings();
        test::await(again->loadClashMode());
        QCOMPARE(again->modeIndex(), 1);
    }

    // ---- Website, password, log-out --------------------------------------------------------

    void websiteConfiguredNeedsNoPanel()
    {
        // This server has no routes and is there to be left alone. It is activated as the panel so
        // that a request for a quick-login address would be counted.
        LocalHttpServer server;
        QVERIFY(server.start());
        m_access->activate(server.url().toString());
        SettingsConfig config;
        config.websiteUrl = QStringLiteral("https:/") + QStringLiteral("/www.example.com/");
        const auto settings = makeSettings(config);
        test::await(settings->openWebsiteTask());
        QCOMPARE(m_opened, QList<QUrl>{QUrl(config.websiteUrl)});
        QVERIFY(server.requests().isEmpty());
    }

    // Without a browser the website's address is handed to the view to copy or scan.
    void websiteWithoutABrowserShowsTheAddress()
    {
        SettingsConfig config;
        config.websiteUrl = QStringLiteral("https:/") + QStringLiteral("/www.example.com/");
        const auto settings = makeSettings(config);
        // Watches for the signal that hands the address to the view, which is expected once, and
        // with the configured address unchanged.
        QSignalSpy shown(settings.get(), &SettingsPageState::showAddress);
        m_browserWorks = false;
        test::await(settings->openWebsiteTask());
        // init does not reset this flag, so it is put back here, before the comparisons: a failed
        // comparison leaves the test at once, and the next tests would then run without a browser.
        m_browserWorks = true;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("https:/") + QStringLiteral("/www.example.com/"));
    }

    void websiteByQuickLogin()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        // With no website configured, the state asks the panel for a login address and opens the
        // one it gets.
        server.route(apiPath("passport/auth/getQuickLoginUrl"),
            answer(200, "{\"data\":\"https://panel.example/#/login?verify=abc\"}"));
        m_access->activate(server.url().toString());
        const auto settings = makeSettings();
        QSignalSpy busy(settings.get(), &SettingsPageState::busyActionChanged);
        test::await(settings->openWebsiteTask());
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0).host(), QStringLiteral("panel.example"));
        // Everything after the "#" belongs to the fragment, including the "?verify=abc" part. An
        // address rebuilt without its fragment would lose the login.
        QCOMPARE(m_opened.at(0).fragment(), QStringLiteral("/login?verify=abc"));
        QCOMPARE(server.lastRequest().method, QByteArray("POST"));
        // Once when the action starts and once when it ends, so the button is released again.
        QCOMPARE(busy.count(), 2);
        QVERIFY(settings->busyAction().isEmpty());

        // The same path now fails, and the same state is used again. The failure must produce one
        // error toast, open nothing more and clear the busy mark as the success did.
        server.route(apiPath("passport/auth/getQuickLoginUrl"), answer(500, "oops", "text/plain"));
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        test::await(settings->openWebsiteTask());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).kind, int(AppToast::Error));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(settings->busyAction().isEmpty());
    }

    void passwordChecksBeforeSending_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        const QString fill = QStringLiteral("Enter your current and new password");
        // An old password of two spaces counts as blank and gets the same message as an empty new
        // one. The mismatch row differs in the last character alone, 5 against 6.
        QTest::addRow("old blank") << QStringLiteral("  ") << QStringLiteral("new12345") << QStringLiteral("new12345")
                                   << fill;
        QTest::addRow("new blank") << QStringLiteral("old") << QString() << QString() << fill;
        QTest::addRow("mismatch") << QStringLiteral("old") << QStringLiteral("new12345") << QStringLiteral("new12346")
                                  << QStringLiteral("The new passwords do not match");
    }
    void passwordChecksBeforeSending()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        LocalHttpServer server;
        QVERIFY(server.start());
        m_access->activate(server.url().toString());
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        test::await(settings->changePasswordTask(oldPassword, newPassword, confirmation));
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).text, message);
        // The checks happen before anything is sent: the server, acting as the panel, has seen no
        // request.
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!settings->passwordSubmitting());
    }

    void wrongOldPasswordKeepsTheSheet()
    {
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        QSignalSpy changed(settings.get(), &SettingsPageState::passwordChanged);
        // The new password and its confirmation agree, so the local checks pass and the refusal
        // comes from the panel, in the panel's own words.
        test::await(settings->changePasswordTask(
            QStringLiteral("not-it-at-all"), QStringLiteral("another12345"), QStringLiteral("another12345")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("旧密码有误"));
        QVERIFY(!settings->passwordSubmitting());
    }

    // The panel ends every session with a new password; the client follows it to sign-in.
    void changedPasswordEndsTheSession()
    {
        // The password really changes on the shared mock panel, so this test uses its own account.
        // Doing it to the demo account would break the sign-in that init performs for every later
        // test.
        signInAs(QStringLiteral("usedup@corvana.test"), QStringLiteral("usedup12345"));
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        QSignalSpy changed(settings.get(), &SettingsPageState::passwordChanged);
        QSignalSpy loggedOut(settings.get(), &SettingsPageState::loggedOut);
        // The old password is given with a space on each side and is still accepted.
        test::await(settings->changePasswordTask(
            QStringLiteral(" usedup12345 "), QStringLiteral("fresh-pass-1"), QStringLiteral("fresh-pass-1")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(messages(toasts).at(0).kind, int(AppToast::Success));
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("Password changed"));
        QCOMPARE(loggedOut.count(), 1);
        QVERIFY(!m_access->session().heldToken());
        // A new sign-in with the new password shows that the panel took it, and not just that the
        // client reported success.
        QVERIFY(!test::signIn(m_panel, QStringLiteral("usedup@corvana.test"), QStringLiteral("fresh-pass-1"))
                     .token.isEmpty());
    }

    void logoutStopsCoreClearsProxyAndForgetsToken()
    {
        startRealCore();
        // The system proxy is set first, so there is something to undo. The fixture's proxy keeps
        // a list of calls, and the last one must be "clear" once the log-out is done.
        test::await(m_core.service->setSystemProxy());
        const auto settings = makeSettings();
        QSignalSpy loggedOut(settings.get(), &SettingsPageState::loggedOut);
        test::await(settings->logoutTask());
        QCOMPARE(loggedOut.count(), 1);
        QVERIFY(!test::await(m_core.service->isRunning()));
        QCOMPARE(m_core.proxy.calls.last(), QStringLiteral("clear"));
        QVERIFY(!m_access->session().heldToken());
        // Checked apart from the held token: neither the session's current token nor the one it
        // would load may remain, or the next start could sign in again.
        QVERIFY(!test::await(m_access->session().getAuthToken()));
    }

    void debugUnlock()
    {
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        // Starting at 1, the loop taps one time fewer than needed. The log must still be hidden
        // then, and the single tap after the check must reveal it.
        for (int i = 1; i < SettingsPageState::kDebugUnlockTaps; ++i)
            settings->tapVersion();
        QVERIFY(!settings->showDebugLog());
        settings->tapVersion();
        QVERIFY(settings->showDebugLog());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).kind, int(AppToast::Info));
        // Further taps after the unlocking are silent; the toast is not repeated.
        settings->tapVersion();
        QCOMPARE(toasts.count(), 1);
    }

    // ---- Proxy settings ----------------------------------------------------------------------

    void displayedAddress_data()
    {
        QTest::addColumn<bool>("allowLan");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("lanPort");
        // A LAN address is known here but not used: with LAN access off the page shows the
        // loopback address and the local port.
        QTest::addRow("loopback") << false << QStringLiteral("192.168.1.20") << QStringLiteral("127.0.0.1") << false;
        QTest::addRow("lan") << true << QStringLiteral("192.168.1.20") << QStringLiteral("192.168.1.20") << true;
        // "0.0.0.0" is no address another machine could use: nothing is shown or copied.
        QTest::addRow("lan without address") << true << QString() << QString() << true;
    }
    void displayedAddress()
    {
        QFETCH(bool, allowLan);
        QFETCH(QString, local);
        QFETCH(QString, host);
        QFETCH(bool, lanPort);
        m_prefs->settings().setValue(QStringLiteral("allow_lan"), allowLan);
        ProxySettingsState page(*m_core.service, *m_prefs, QStringLiteral("rule"));
        // Replaces the lookup of this machine's address, so the result does not depend on the
        // network of the computer that runs the test. An empty text in the data row stands for no
        // address found. It is set before load so that loading already uses it.
        page.setLocalAddressSource([local]() -> std::optional<QString> {
            return local.isEmpty() ? std::nullopt : std::optional<QString>(local);
        });
        page.load();
        // The two inbounds have ports of their own: other machines use the LAN port, and this
        // machine's programs use the mixed one.
        const int port = lanPort ? m_core.service->lanPort() : m_core.service->mixedPort();
        QCOMPARE(page.displayAddress(), host.isEmpty() ? QString() : host + QLatin1Char(':') + QString::number(port));
        QCOMPARE(page.addressKnown(), !host.isEmpty());
        // Copying reports false when there is no address, so a port without a host does not reach
        // the clipboard.
        QCOMPARE(page.copyAddress(), !host.isEmpty());
    }

    // The machine's address for other machines: IPv4 (the LAN inbound listens on IPv4), never
    // loopback, link-local or unspecified.
    void localAddressIsAUsableIpv4()
    {
        const std::optional<QString> address = ProxySettingsState::firstLocalAddress();
        // A build machine may have no network at all. The test is then skipped, as there is no
        // address to judge.
        if (!address)
            QSKIP("this machine has no network address besides loopback");
        const QHostAddress ip(*address);
        QCOMPARE(ip.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!ip.isLoopback() && !ip.isLinkLocal() && ip != QHostAddress(QHostAddress::AnyIPv4));
    }

    // With LAN access on, the page shows the account other machines must give, and copies it.
    void lanAccountIsShownAndCopied()
    {
        m_prefs->settings().setValue(QStringLiteral("allow_lan"), false);
        ProxySettingsState page(*m_core.service, *m_prefs, QStringLiteral("rule"));
        int asked = 0;
        // Counts how often the account is asked for. The counter is raised through a reference, so
        // it has to be declared before this and stay in scope as long as the page can ask.
        page.setAccountSource([&asked]() -> QCoro::Task<InboundUser> {
            ++asked;
            co_return kLanAccount;
        });
        page.load();
        // With LAN access off the account is not even requested, and there is no password to copy.
        QCOMPARE(asked, 0);
        QCOMPARE(page.lanUsername(), QString());
        QVERIFY(!page.copyLanPassword());

        QSignalSpy changed(&page, &ProxySettingsState::addressChanged);
        test::await(page.setAllowLanTask(true));
        // The account may arrive after the switching has finished, so this waits for it instead of
        // comparing once.
        QTRY_COMPARE(page.lanUsername(), QStringLiteral("lan-Test1234"));
        // The switch and the account that came after it.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(page.lanPassword(), QStringLiteral("Pw0rd4TheLanInboundOnly"));
        QSignalSpy toasts(&page, &ProxySettingsState::showMessage);
        QVERIFY(page.copyLanUsername());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("lan-Test1234"));
        QVERIFY(page.copyLanPassword());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Pw0rd4TheLanInboundOnly"));
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("User name copied"));
        // The password itself never appears in a toast.
        QCOMPARE(messages(toasts).at(1).text, QStringLiteral("Password copied"));

        test::await(page.setAllowLanTask(false));
        QCOMPARE(page.lanPassword(), QString());
        // Switching off removes the account from the page without asking for it again: the one
        // request was made when LAN access was switched on.
        QCOMPARE(asked, 1);
    }

    void addressIsCopiedOnlyWithKnownMode()
    {
        // With no mode given, the address is not copied even though the loopback address is known.
        // The second page differs by its mode alone and does copy.
        ProxySettingsState unknown(*m_core.service, *m_prefs, std::nullopt);
        unknown.load();
        QVERIFY(!unknown.copyAddress());
        ProxySettingsState known(*m_core.service, *m_prefs, QStringLiteral("rule"));
        known.load();
        QSignalSpy toasts(&known, &ProxySettingsState::showMessage);
        QVERIFY(known.copyAddress());
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("Copied 127.0.0.1:%1").arg(m_core.service->mixedPort()));
    }

    void ruleCountCountsEnabledOnly()
    {
        RoutingRule on{QStringLiteral("domain"), QStringLiteral("a.com"), {}, QStringLiteral("direct"), true};
        RoutingRule off{QStringLiteral("domain"), QStringLiteral("b.com"), {}, QStringLiteral("block"), false};
        // Three rules are stored and one is off, so the page counts 2. The enabled rule appears
        // twice and counts twice; equal rules are not merged.
        RoutingRuleStore(*m_prefs).save({on, off, on});
        ProxySettingsState page(*m_core.service, *m_prefs, QStringLiteral("rule"));
        page.load();
        QCOMPARE(page.ruleCount(), 2);
    }

    void allowLanWithCoreStoppedIsStoredSilently()
    {
        ProxySettingsState page(*m_core.service, *m_prefs, QStringLiteral("rule"));
        page.load();
        QSignalSpy toasts(&page, &ProxySettingsState::showMessage);
        test::await(page.setAllowLanTask(true));
        QVERIFY(page.allowLan());
        QCOMPARE(m_prefs->settings().value(QStringLiteral("allow_lan")).toBool(), true);
        // There is no running core to restart, so the switch is stored and nothing is announced.
        QCOMPARE(toasts.count(), 0);
    }

    // With the core running the switch restarts it with an inbound for other machines: it
    // asks for the install's account, serves who gives it, and refuses private destinations
    // (an IP address here; a name the core does not resolve for that rule). The local inbound
    // stays as it was, without a password, for the system proxy.
    void allowLanRestartsRunningCore()
    {
        m_prefs->settings().setValue(QStringLiteral("allow_lan"), false);
        startRealCore();
        ProxySettingsState page(*m_core.service, *m_prefs, QStringLiteral("rule"));
        page.load();
        QSignalSpy toasts(&page, &ProxySettingsState::showMessage);
        test::await(page.setAllowLanTask(true));
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("LAN connections allowed"));
        // The restart reports once the process lives; its control API may open a moment later.
        std::optional<nlohmann::ordered_json> core;
        QTRY_VERIFY_WITH_TIMEOUT(
            (core = test::await(m_core.service->clashApi().fetchClashConfig())).has_value(), 10000);

        // Stands for a service on this machine, on a port picked by the system. The two names
        // below lead to this same port and differ in form alone, which separates the rule for
        // addresses from the handling of names.
        QTcpServer target;
        QVERIFY(target.listen(QHostAddress::LocalHost));
        const QByteArray byName = "localhost:" + QByteArray::number(target.serverPort());
        const QByteArray byAddress = "127.0.0.1:" + QByteArray::number(target.serverPort());
        const int lan = m_core.service->lanPort();
        QVERIFY(lan != m_core.service->mixedPort());

        // First without an account and then with a wrong password: both get 407, and the target
        // must not have seen a connection from either.
        QCOMPARE(connectThrough(lan, byName, {}), QByteArray("HTTP/1.1 407 Proxy Authentication Required"));
        QCOMPARE(connectThrough(lan, byName, basic(QStringLiteral("lan-Test1234"), QStringLiteral("guess"))),
            QByteArray("HTTP/1.1 407 Proxy Authentication Required"));
        QVERIFY(!target.hasPendingConnections());

        // The core answers the handshake before it routes; a refused destination is never dialled.
        QCOMPARE(connectThrough(lan, byAddress, basic(kLanAccount.username, kLanAccount.password)),
            QByteArray("HTTP/1.1 200 Connection established"));
        QCOMPARE(connectThrough(lan, byName, basic(kLanAccount.username, kLanAccount.password)),
            QByteArray("HTTP/1.1 200 Connection established"));
        // The served one has connected by the time its 200 came; had the refused one been
        // dialled, it would be queued ahead of it.
        QVERIFY(target.hasPendingConnections() || target.waitForNewConnection(5000));
        // Takes the served connection off the queue, so the check below would see just a second
        // one, which would mean the refused address had been dialled after all.
        delete target.nextPendingConnection();
        QVERIFY(!target.hasPendingConnections() && !target.waitForNewConnection(0));

        // This machine's own programs keep the local port without a password.
        QCOMPARE(
            connectThrough(m_core.service->mixedPort(), byName, {}), QByteArray("HTTP/1.1 200 Connection established"));
        m_prefs->settings().setValue(QStringLiteral("allow_lan"), false);
    }

    // ---- Website address from the panel ----------------------------------------------------------

    void websiteRefusesOtherSchemes_data()
    {
        // Addresses that would start something other than a web page. Each is tried twice below,
        // once as the panel's answer and once as the configured website.
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("smb") << "smb://10.0.0.5/share/setup.exe";
        QTest::newRow("ms-msdt") << "ms-msdt:/id PCWDiagnostic /skip force /param x";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>";
    }
    void websiteRefusesOtherSchemes()
    {
        QFETCH(QString, address);
        LocalHttpServer server;
        QVERIFY(server.start());
        // Built with the JSON writer so that any character in the address is escaped properly and
        // arrives as it stands in the row.
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("data"), address}}).toJson();
        server.route(apiPath("passport/auth/getQuickLoginUrl"), answer(200, body));
        m_access->activate(server.url().toString());
        m_opened.clear();
        const auto settings = makeSettings();
        QSignalSpy toasts(settings.get(), &SettingsPageState::showMessage);
        test::await(settings->openWebsiteTask());
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).kind, int(AppToast::Error));
        QVERIFY(settings->busyAction().isEmpty());

        // The build's own website_url passes the same gate.
        SettingsConfig config;
        // The address now comes from the configuration, which skips the request to the panel. The
        // list of opened addresses covers both attempts and must still be empty.
        config.websiteUrl = address;
        const auto configured = makeSettings(config);
        test::await(configured->openWebsiteTask());
        QVERIFY(m_opened.isEmpty());
    }

    // ---- Routing rules -----------------------------------------------------------------------

    void blankValueIsRefused()
    {
        // Blanks and a tab count as no value. The index -1 means a new rule, and the refusal must
        // leave both the list on the page and the stored list empty.
        RoutingRulesState rules(*m_core.service, *m_prefs);
        rules.load();
        QSignalSpy toasts(&rules, &RoutingRulesState::showMessage);
        QVERIFY(
            !rules.saveRule(-1, QStringLiteral("domain"), QStringLiteral(" \t "), QString(), QStringLiteral("proxy")));
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("Enter a value to match"));
        QVERIFY(rules.rules().isEmpty());
        QVERIFY(RoutingRuleStore(*m_prefs).load().isEmpty());
    }

    void editorKinds()
    {
        // The first rule has a kind that the editor does not offer for new rules. It stays
        // selectable for that rule, or opening it in the editor would force another kind on it;
        // the second rule and a new one get the five usual kinds.
        RoutingRuleStore(*m_prefs).save({RoutingRule{QStringLiteral("package_name"), QStringLiteral("com.example"), {},
                                             QStringLiteral("direct"), true},
            RoutingRule{QStringLiteral("domain"), QStringLiteral("a.com"), {}, QStringLiteral("proxy"), true}});
        RoutingRulesState rules(*m_core.service, *m_prefs);
        rules.load();
        const QStringList five = {QStringLiteral("domain"), QStringLiteral("domain_suffix"),
            QStringLiteral("domain_keyword"), QStringLiteral("ip_cidr"), QStringLiteral("process_name")};
        QCOMPARE(rules.offeredKinds(0), five + QStringList{QStringLiteral("package_name")});
        QCOMPARE(rules.offeredKinds(1), five);
        QCOMPARE(rules.offeredKinds(-1), five);
        // Values are split at commas and line breaks, trimmed, and dropped when nothing is left:
        // of the pieces in this text, a.exe and b.exe remain.
        QCOMPARE(RoutingRulesState::splitValues(QStringLiteral(" a.exe,\nb.exe ,, \n")),
            (QStringList{QStringLiteral("a.exe"), QStringLiteral("b.exe")}));
    }

    // Save keeps an edited rule's switch, appends new rules enabled; delete removes; each
    // change is in the store at once. A stopped core needs no apply.
    void changesWhileStoppedArePersistedWithoutBanner()
    {
        // Two rules are added, the first is switched off and then edited, and the second is
        // deleted. What remains is the edited rule, still off, and without its earlier remark
        // because the edit passed an empty one.
        RoutingRulesState rules(*m_core.service, *m_prefs);
        rules.load();
        QVERIFY(rules.saveRule(-1, QStringLiteral("domain_suffix"), QStringLiteral(" example.com "),
            QStringLiteral(" work "), QStringLiteral("direct")));
        QVERIFY(
            rules.saveRule(-1, QStringLiteral("ip_cidr"), QStringLiteral("10.0.0.0/8"), {}, QStringLiteral("block")));
        rules.setEnabled(0, false);
        // The switch may be written after setEnabled has returned, so the store is polled. The
        // edit that follows relies on the rule being off by then.
        QTRY_COMPARE(RoutingRuleStore(*m_prefs).load().value(0).enabled, false);
        QVERIFY(rules.saveRule(
            0, QStringLiteral("domain"), QStringLiteral("www.example.com"), QString(), QStringLiteral("proxy")));
        rules.deleteRule(1);
        const QList<RoutingRule> stored = RoutingRuleStore(*m_prefs).load();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0),
            (RoutingRule{QStringLiteral("domain"), QStringLiteral("www.example.com"), QString(),
                QStringLiteral("proxy"), false}));
        QVERIFY(!rules.pending());
    }

    // Leaving with pending changes applies once and closes even when the apply fails.
    void leavingWithPendingChangesAppliesOnce()
    {
        // The channel claims that a core runs, so changes count as pending, but there is no real
        // core behind it to take them, and the apply fails.
        m_scripted.running = true;
        RoutingRulesState rules(*m_core.service, *m_prefs);
        rules.load();
        QVERIFY(rules.saveRule(-1, QStringLiteral("domain"), QStringLiteral("a.com"), {}, QStringLiteral("proxy")));
        // Whether changes are pending depends on asking if the core runs, so the mark may come
        // shortly after the save.
        QTRY_VERIFY(rules.pending());
        QSignalSpy toasts(&rules, &RoutingRulesState::showMessage);
        QSignalSpy left(&rules, &RoutingRulesState::leaveReady);
        // The second call arrives while the first may still be applying. It must not start another
        // apply, so one toast and one leaveReady are expected in total.
        rules.leave();
        rules.leave();
        QTRY_COMPARE(left.count(), 1);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("Could not apply the rules"));
        // The rules are stored but the core has not taken them, so they stay pending although the
        // page closes.
        QVERIFY(rules.pending());
        QVERIFY(!rules.applying());
    }

    void leavingWithoutChangesClosesAtOnce()
    {
        RoutingRulesState rules(*m_core.service, *m_prefs);
        rules.load();
        QSignalSpy toasts(&rules, &RoutingRulesState::showMessage);
        QSignalSpy left(&rules, &RoutingRulesState::leaveReady);
        rules.leave();
        // With nothing pending there is nothing to apply: the page is released once, without a
        // toast.
        QTRY_COMPARE(left.count(), 1);
        QCOMPARE(toasts.count(), 0);
    }

    // A running core takes the new rules on apply.
    void applyRestartsCoreWithRules()
    {
        // This time a real process takes the rules, in contrast to the scripted channel, where the
        // apply fails.
        startRealCore();
        RoutingRulesState rules(*m_core.service, *m_prefs);
        rules.load();
        QVERIFY(rules.saveRule(
            -1, QStringLiteral("domain"), QStringLiteral("blocked.example"), {}, QStringLiteral("block")));
        QTRY_VERIFY(rules.pending());
        QSignalSpy toasts(&rules, &RoutingRulesState::showMessage);
        test::await(rules.applyTask());
        QCOMPARE(messages(toasts).at(0).text, QStringLiteral("Rules applied"));
        QVERIFY(!rules.pending());
        // The core must be up again after taking the new rules; a success toast alone would not
        // show that.
        QVERIFY(test::await(m_core.service->isRunning()));
    }
};

// The clipboard checks need a GUI application object, which this macro creates when the test is
// built with Qt Gui.
QTEST_MAIN(TestSettingsState)
#include "tst_settings_state.moc"
