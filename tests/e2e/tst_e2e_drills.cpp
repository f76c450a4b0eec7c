// Failure drills through the real window, signed in with the core running and the system
// proxy on: the core killed from outside, the panel failing on every endpoint in each way a
// panel fails while the user moves through every tab and page, and the panel's network lost
// and restored. Nothing the user had may be lost, the user is told, and everything recovers.

#include "app/application.h"
#include "app/startup_app.h"
#include "e2e/e2e_driver.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/purchase/purchase_page_state.h"
#include "screens/dash/settings/orders_page_state.h"
#include "screens/dash/settings/settings_page_state.h"
#include "screens/dash/support/log_page_state.h"
#include "screens/dash/support/ticket_page_state.h"
#include "screens/dash/support/traffic_log_state.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "support/local_http_server.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;
using namespace corvana::test;

namespace {

// Process ids running `executable`, read from /proc.
QList<qint64> processesOf(const QString &executable)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (!exe.isEmpty() && exe == wanted)
            found << pid;
    }
    return found;
}

// What a page of the walk showed: its state's error text, or "" when it loaded.
struct Visit
{
    QString page;
    QString error;
};

} // namespace

class TestEndToEndDrills : public QObject
{
    Q_OBJECT

    E2eDriver m_driver;
    LocalHttpServer m_origin;
    QStringList m_nodes;

    SingboxService &service() { return m_driver.context().singboxService(); }
    HomePageState *home() { return m_driver.context().dashboard().home(); }
    StartupApp::ScreenState screen() { return m_driver.context().startup().screenState(); }
    QString corePath() { return m_driver.context().singboxBinary().binaryPath(); }

    template <typename State> State *stateOf(QQuickItem *page) { return page ? page->findChild<State *>() : nullptr; }

    // The shop tab's page, once the tab has been shown.
    QQuickItem *shopPage()
    {
        QObject *loader = m_driver.window()->findChild<QObject *>(QStringLiteral("purchaseTab"));
        return loader
            ? qobject_cast<QQuickItem *>(QQmlProperty::read(loader, QStringLiteral("item")).value<QObject *>())
            : nullptr;
    }
    PurchasePageState *shopState() { return stateOf<PurchasePageState>(shopPage()); }

    // Waits for a page state's load to end and reads its error; a page left loading (a
    // hanging panel) counts as "loading".
    QString settle(QObject *state, bool waitLoads)
    {
        if (!state)
            return QStringLiteral("no state");
        if (waitLoads && !QTest::qWaitFor([&] { return !state->property("loading").toBool(); }, 20000))
            return QStringLiteral("loading");
        if (!waitLoads && state->property("loading").toBool())
            return QStringLiteral("loading");
        return state->property("error").toString();
    }

    // Opens a settings row's page, reads it and goes back.
    template <typename State> Visit visitPage(const QString &row, const QString &name, bool waitLoads)
    {
        Visit visit{name, QStringLiteral("not opened")};
        QQuickItem *before = m_driver.topPage();
        if (!m_driver.click(m_driver.find(row)))
            return visit;
        if (!QTest::qWaitFor([&] { return m_driver.topPage() != before; }, 5000))
            return visit;
        visit.error = settle(stateOf<State>(m_driver.topPage()), waitLoads);
        if (!m_driver.back())
            visit.error = QStringLiteral("no way back: ") + m_driver.lastFailure;
        return visit;
    }

    // Every tab and every panel page the settings tab opens, the way a user clicks through.
    QList<Visit> walk(bool waitLoads)
    {
        QList<Visit> visits;
        const auto tab = [&](int index, const QString &name, QObject *state) {
            Visit visit{name, QStringLiteral("not opened")};
            if (m_driver.selectTab(index))
                visit.error = state ? settle(state, waitLoads) : QString();
            visits << visit;
        };
        // The home tab keeps what it has and reloads behind it.
        tab(0, QStringLiteral("home"), nullptr);
        // The shop loads when first shown; after that the user pulls it to reload. With plans
        // held the reload shows no spinner, so its end is the loadFinished signal.
        PurchasePageState *shop = shopState();
        std::unique_ptr<QSignalSpy> reloaded;
        if (shop && !shop->loading()) {
            reloaded = std::make_unique<QSignalSpy>(shop, &PurchasePageState::loadFinished);
            QMetaObject::invokeMethod(shop, "refresh");
        }
        Visit shopVisit{QStringLiteral("shop"), QStringLiteral("not opened")};
        if (m_driver.selectTab(1)) {
            // Built on first show.
            shop = shopState();
            if (!shop)
                shopVisit.error = QStringLiteral("no state");
            else if (reloaded && waitLoads && reloaded->isEmpty() && !reloaded->wait(20000))
                shopVisit.error = QStringLiteral("loading");
            else
                shopVisit.error = settle(shop, waitLoads);
        }
        visits << shopVisit;
        tab(2, QStringLiteral("settings"), nullptr);
        visits << visitPage<OrdersPageState>(QStringLiteral("ordersRow"), QStringLiteral("orders"), waitLoads);
        visits << visitPage<TrafficLogState>(QStringLiteral("trafficRow"), QStringLiteral("traffic"), waitLoads);
        visits << visitPage<TicketPageState>(QStringLiteral("ticketRow"), QStringLiteral("tickets"), waitLoads);
        visits << visitPage<LogPageState>(QStringLiteral("debugLogRow"), QStringLiteral("log"), false);
        return visits;
    }

    // PullRefreshHeader's phases the drills look for.
    static constexpr int kHeaderIdle = 0;
    static constexpr int kHeaderRefreshing = 3;
    static constexpr int kHeaderFailed = 5;

    // Pulls the shop's header and returns how that pull's fetch ended, or nothing when it never
    // did. The spy starts with the pull: a fetch still under way from before is overtaken by
    // it and dropped, so the one answer seen is the pull's own.
    std::optional<bool> pull(QQuickItem *header, PurchasePageState *shop)
    {
        QSignalSpy finished(shop, &PurchasePageState::loadFinished);
        if (!QMetaObject::invokeMethod(header, "beginRefresh")
            || header->property("phase").toInt() != kHeaderRefreshing)
            return std::nullopt;
        if (!QTest::qWaitFor([&] { return header->property("phase").toInt() != kHeaderRefreshing; }, 20000)
            || finished.size() != 1)
            return std::nullopt;
        return finished.first().at(0).toBool();
    }

    static QString describe(const QList<Visit> &visits)
    {
        QStringList parts;
        for (const Visit &visit : visits)
            parts << visit.page + QLatin1Char('=') + (visit.error.isEmpty() ? QStringLiteral("ok") : visit.error);
        return parts.join(QStringLiteral(", "));
    }

    // The signed-in state the drills must not lose.
    void verifyKept(const QString &context)
    {
        QVERIFY2(screen() == StartupApp::Auth, qPrintable(context + QStringLiteral(": signed out")));
        QVERIFY2(service().running(), qPrintable(context + QStringLiteral(": the core stopped")));
        QVERIFY2(home()->coreRunning(), qPrintable(context));
        QVERIFY2(m_driver.proxy().on(), qPrintable(context + QStringLiteral(": the system proxy went off")));
        QCOMPARE(home()->groupNodes(), m_nodes);
        QVERIFY2(home()->hasPlan(), qPrintable(context + QStringLiteral(": the plan is gone")));
        QVERIFY2(m_driver.keychain().entry.has_value(), qPrintable(context + QStringLiteral(": the token is gone")));
        QByteArray body;
        QCOMPARE(getThroughProxy(m_origin.url(QStringLiteral("/hello")), service().mixedPort(), &body), 200);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_driver.start(QStringLiteral("xboard"), true), qPrintable(m_driver.lastFailure));
        QVERIFY(m_origin.start());
        m_origin.respond(QStringLiteral("/hello"), 200, "hello", "text/plain");

        QQuickItem *form = m_driver.signInPage();
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("emailField"), form), QStringLiteral("demo@corvana.test")));
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("passwordField"), form), QStringLiteral("demo12345")));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("mainButton"), form)), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE_WITH_TIMEOUT(screen(), StartupApp::Auth, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(home() && home()->coreRunning(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(home()->groupNodes().size() > 2, 10000);
        m_nodes = home()->groupNodes();
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("systemProxyButton"))), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(m_driver.proxy().on());
        // A clean walk first: every page loads without an error.
        const QList<Visit> visits = walk(true);
        for (const Visit &visit : visits)
            QVERIFY2(visit.error.isEmpty(), qPrintable(describe(visits)));
    }

    void cleanupTestCase()
    {
        const bool cleared = m_driver.clearFaults();
        m_driver.stop();
        QVERIFY2(cleared, qPrintable(m_driver.lastFailure));
    }

    void init() { m_driver.clearToasts(); }

    // A fault on one endpoint (or on all of them): the page that reads it says so, every other
    // page and the connection stay as they were, and the next visit after the panel healed
    // loads again.
    void panelFailing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("page");

        const QString status500 = QStringLiteral("\"status\":500");
        // A captive portal's page: status 200, HTML where JSON belongs.
        const QString html = QStringLiteral(
            "\"body\":\"<html><body><h1>Sign in to the network</h1></body></html>\",\"content_type\":\"text/html\"");
        const QString garbage = QStringLiteral("\"malformed\":true");
        // clang-format off
        QTest::newRow("subscription 500") << "user/getSubscribe" << status500 << "home";
        QTest::newRow("subscription HTML") << "user/getSubscribe" << html << "home";
        QTest::newRow("subscription garbage") << "user/getSubscribe" << garbage << "home";
        QTest::newRow("node download HTML") << "client/subscribe" << html << "home";
        QTest::newRow("node download garbage") << "client/subscribe" << garbage << "home";
        QTest::newRow("notices 500") << "user/notice/fetch" << status500 << "home";
        QTest::newRow("user info garbage") << "user/info" << garbage << "settings";
        QTest::newRow("plans 500") << "user/plan/fetch" << status500 << "shop";
        QTest::newRow("plans HTML") << "user/plan/fetch" << html << "shop";
        QTest::newRow("plans garbage") << "user/plan/fetch" << garbage << "shop";
        QTest::newRow("orders 500") << "user/order/fetch" << status500 << "orders";
        QTest::newRow("orders HTML") << "user/order/fetch" << html << "orders";
        QTest::newRow("traffic garbage") << "user/stat/getTrafficLog" << garbage << "traffic";
        QTest::newRow("traffic 500") << "user/stat/getTrafficLog" << status500 << "traffic";
        QTest::newRow("tickets HTML") << "user/ticket/fetch" << html << "tickets";
        QTest::newRow("tickets garbage") << "user/ticket/fetch" << garbage << "tickets";
        QTest::newRow("everything 500") << "*" << status500 << "*";
        QTest::newRow("everything HTML") << "*" << html << "*";
        QTest::newRow("everything garbage") << "*" << garbage << "*";
        // clang-format on
    }

    void panelFailing()
    {
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(QString, page);

        QVERIFY2(m_driver.fault(path, fault), qPrintable(m_driver.lastFailure));
        const QList<Visit> failing = walk(true);
        QVERIFY2(m_driver.clearFaults(), qPrintable(m_driver.lastFailure));
        for (const Visit &visit : failing) {
            const bool affected = page == QLatin1String("*") || visit.page == page;
            // The shop keeps the plans it listed under the error; the lists below do the same.
            const bool panelPage = visit.page == QLatin1String("shop") || visit.page == QLatin1String("orders")
                || visit.page == QLatin1String("traffic") || visit.page == QLatin1String("tickets");
            if (affected && panelPage)
                QVERIFY2(
                    !visit.error.isEmpty() && visit.error != QLatin1String("loading"), qPrintable(describe(failing)));
            else if (!affected)
                QVERIFY2(visit.error.isEmpty(), qPrintable(describe(failing)));
            QVERIFY2(
                visit.error != QLatin1String("not opened") && !visit.error.startsWith(QLatin1String("no way back")),
                qPrintable(describe(failing)));
        }
        verifyKept(QStringLiteral("while failing"));

        const QList<Visit> healed = walk(true);
        for (const Visit &visit : healed)
            QVERIFY2(visit.error.isEmpty(), qPrintable(describe(healed)));
        verifyKept(QStringLiteral("after healing"));
    }

    // The shop holding plans, pulled while the panel sends a captive portal's page: the pull
    // header says the refresh failed, the error view with its hint stands in for the cards,
    // and the next pull once the panel is back brings the cards back.
    void shopReloadFailureShowsTheErrorView()
    {
        QVERIFY(m_driver.selectTab(1));
        QQuickItem *shopTab = shopPage();
        QVERIFY(shopTab);
        PurchasePageState *shop = shopState();
        auto *header = shopTab->findChild<QQuickItem *>(QStringLiteral("shopRefreshHeader"));
        QVERIFY(shop && header);
        auto *headerLabel = header->findChild<QQuickItem *>(QStringLiteral("refreshLabel"));
        QVERIFY(headerLabel);
        QTRY_VERIFY_WITH_TIMEOUT(!shop->loading() && shop->hasPlans(), 10000);
        QVERIFY2(m_driver.find(QStringLiteral("offerButton"), shopTab), qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.fault(QStringLiteral("user/plan/fetch"),
                     QStringLiteral("\"body\":\"<html><body><h1>Sign in to the network</h1></body></html>\","
                                    "\"content_type\":\"text/html\"")),
            qPrintable(m_driver.lastFailure));
        const std::optional<bool> failed = pull(header, shop);
        QVERIFY2(failed.has_value(), "the pull never ended");
        QCOMPARE(*failed, false);
        QCOMPARE(header->property("phase").toInt(), kHeaderFailed);
        QCOMPARE(headerLabel->property("text").toString(), QStringLiteral("Refresh failed"));
        QQuickItem *errorView = m_driver.find(QStringLiteral("shopError"), shopTab);
        QVERIFY2(errorView, qPrintable(m_driver.lastFailure));
        QVERIFY(m_driver.findWith("text", QStringLiteral("Couldn't load the plans"), errorView));
        QVERIFY(m_driver.findWith("text", QStringLiteral("Pull down to try again"), errorView));
        QVERIFY(!m_driver.find(QStringLiteral("offerButton"), shopTab, 0));
        QVERIFY(!m_driver.find(QStringLiteral("shopSpinner"), shopTab, 0));
        QVERIFY(shop->hasPlans());

        QVERIFY2(m_driver.clearFaults(), qPrintable(m_driver.lastFailure));
        // The header folds away before it takes the next pull.
        QTRY_COMPARE(header->property("phase").toInt(), kHeaderIdle);
        const std::optional<bool> healed = pull(header, shop);
        QVERIFY2(healed.has_value(), "the pull never ended");
        QCOMPARE(*healed, true);
        QCOMPARE(headerLabel->property("text").toString(), QStringLiteral("Refreshed"));
        QVERIFY(!m_driver.find(QStringLiteral("shopError"), shopTab, 0));
        QVERIFY2(m_driver.find(QStringLiteral("offerButton"), shopTab), qPrintable(m_driver.lastFailure));
    }

    // A panel that takes requests and never answers: every page still opens and closes, the
    // connection is untouched, and once the panel answers again the pages load.
    void panelHanging()
    {
        QVERIFY2(
            m_driver.fault(QStringLiteral("*"), QStringLiteral("\"hang\":true")), qPrintable(m_driver.lastFailure));
        const QList<Visit> hanging = walk(false);
        for (const Visit &visit : hanging)
            QVERIFY2(
                visit.error != QLatin1String("not opened") && !visit.error.startsWith(QLatin1String("no way back")),
                qPrintable(describe(hanging)));
        verifyKept(QStringLiteral("while hanging"));
        QVERIFY2(m_driver.clearFaults(), qPrintable(m_driver.lastFailure));
        const QList<Visit> healed = walk(true);
        for (const Visit &visit : healed)
            QVERIFY2(visit.error.isEmpty(), qPrintable(describe(healed)));
        verifyKept(QStringLiteral("after the hang"));
    }

    // The panel's address stops answering (connections dropped, the port refusing) while the
    // user is signed in: messages, no sign-out, and the next refresh after it is back loads.
    void networkLost()
    {
        m_driver.network().cut();
        const QList<Visit> offline = walk(true);
        for (const Visit &visit : offline) {
            const bool panelPage = visit.page == QLatin1String("shop") || visit.page == QLatin1String("orders")
                || visit.page == QLatin1String("traffic") || visit.page == QLatin1String("tickets");
            if (panelPage)
                QVERIFY2(
                    !visit.error.isEmpty() && visit.error != QLatin1String("loading"), qPrintable(describe(offline)));
        }
        verifyKept(QStringLiteral("offline"));
        QVERIFY(m_driver.network().restore());
        const QList<Visit> back = walk(true);
        for (const Visit &visit : back)
            QVERIFY2(visit.error.isEmpty(), qPrintable(describe(back)));
        verifyKept(QStringLiteral("back online"));
    }

    // The core killed from outside: within two seconds the proxy no longer points at a dead
    // port or the core is back; the service brings it back once, and the user is told.
    void coreKilledIsRestarted()
    {
        QVERIFY(m_driver.selectTab(0));
        const int port = service().mixedPort();
        const QList<qint64> before = processesOf(corePath());
        QCOMPARE(before.size(), 1);
        QCOMPARE(::kill(pid_t(before.first()), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!m_driver.proxy().on()
                || (service().running() && processesOf(corePath()).value(0, before.first()) != before.first()),
            2000);
        QVERIFY2(m_driver.waitToast(QStringLiteral("was restarted"), 5000), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY_WITH_TIMEOUT(m_driver.proxy().on(), 3000);
        QCOMPARE(service().mixedPort(), port);
        QCOMPARE(m_driver.proxy().target(), QStringLiteral("127.0.0.1:%1").arg(port));
        const QList<qint64> after = processesOf(corePath());
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first() != before.first());
        verifyKept(QStringLiteral("after the restart"));
    }

    // A core that cannot be brought back: the proxy is cleared, the user is told, the card no
    // longer claims a connection, and the next refresh of the home tab starts the core again.
    void coreLostIsReportedAndRecovered()
    {
        const QList<qint64> before = processesOf(corePath());
        QCOMPARE(before.size(), 1);
        // The restart the service attempts fails its check.
        qputenv("CORVANA_STANDIN_CHECK_FAIL", "drill: the core refuses to start");
        QCOMPARE(::kill(pid_t(before.first()), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!m_driver.proxy().on(), 2000);
        QVERIFY2(m_driver.waitToast(QStringLiteral("could not be restarted"), 10000), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(!service().running());
        QTRY_VERIFY(!home()->coreRunning());
        QVERIFY(!home()->systemProxyOn());
        qunsetenv("CORVANA_STANDIN_CHECK_FAIL");

        // The user goes to another tab and back: the home tab reloads and starts the core.
        QVERIFY(m_driver.selectTab(2));
        QVERIFY(m_driver.selectTab(0));
        QTRY_VERIFY_WITH_TIMEOUT(service().running(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(home()->coreRunning(), 5000);
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("systemProxyButton"))), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(m_driver.proxy().on());
        QTRY_COMPARE_WITH_TIMEOUT(home()->groupNodes(), m_nodes, 10000);
        verifyKept(QStringLiteral("after the core came back"));
    }
};

int main(int argc, char *argv[])
{
    return corvana::test::runEndToEnd<TestEndToEndDrills>(argc, argv);
}

#include "tst_e2e_drills.moc"
