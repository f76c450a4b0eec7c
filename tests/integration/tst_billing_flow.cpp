// The shop, the buy and deposit sheets, the order pages and the gift-card sheet against the
// mock panel in both dialects, and against a scripted panel where an answer must be bent.

#include "base/app_logger.h"
#include "screens/dash/purchase/buy_sheet_state.h"
#include "screens/dash/purchase/purchase_page_state.h"
#include "screens/dash/settings/deposit_sheet_state.h"
#include "screens/dash/settings/order_detail_state.h"
#include "screens/dash/settings/orders_page_state.h"
#include "screens/dash/settings/redeem_sheet_state.h"
#include "services/external_address.h"
#include "services/panel_access.h"
#include "services/session.h"
#include "services/toast.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/panel_requests.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace corvana;
using corvana::test::LocalHttpServer;
using corvana::test::MockPanelProcess;
using corvana::test::panelRequest;

namespace {

// The demo panel's accounts are "<user>@corvana.test" with the password "<user>12345".
QString signInAs(const MockPanelProcess &panel, const QString &user)
{
    // The token goes to useMock(), which hands it to the client under test and keeps it for the
    // test's own questions to the panel.
    return test::signIn(panel, user + QStringLiteral("@corvana.test"), user + QStringLiteral("12345")).token;
}

// An order's status as the panel holds it.
int panelStatus(const MockPanelProcess &panel, const QString &token, const QString &tradeNo)
{
    // Asks the panel directly instead of through a state under test. An answer without a number
    // gives -1, which matches none of the expected statuses; 0 is unpaid and 2 is cancelled in the
    // tests below.
    const QUrl check = panel.api(QStringLiteral("user/order/check?trade_no=") + tradeNo);
    return panelRequest("GET", check, {}, "Bearer " + token.toUtf8()).json()[QStringLiteral("data")].toInt(-1);
}

// Whether a log line starting with `prefix` was written after the first `from` entries.
bool logged(const QString &prefix, qsizetype from = 0)
{
    const auto entries = LogBuffer::instance().entries();
    // `from` is an entry count taken before the action and serves as the index of the first new
    // entry. The text is looked for anywhere in the message.
    for (qsizetype i = from; i < entries.size(); ++i) {
        if (entries[i].message.contains(prefix))
            return true;
    }
    return false;
}

// The card named `name`; none (id 0) when the shop shows no such card.
ShopPlan card(const QList<ShopPlan> &cards, const QString &name)
{
    for (const ShopPlan &entry : cards) {
        if (entry.name() == name)
            return entry;
    }
    // A default card has id 0, which is what shopCard() tests to learn that nothing was found.
    return {};
}

// A plan object as the panel sends it, carried to the buy sheet as the shop carries its cards.
ShopPlan panelPlan(const char *object)
{
    return ShopPlan(PlanData::fromJson(json::Value::parse(object)));
}

// Keeps the sheet's own order, so comparing with a list also checks the order in which the periods
// are offered.
QStringList periodKeys(const BuySheetState &sheet)
{
    QStringList keys;
    for (const PeriodOption &period : sheet.periods())
        keys << period.key;
    return keys;
}

QString rowValue(const QList<DetailRow> &rows, const QString &label)
{
    for (const DetailRow &row : rows) {
        if (row.label == label)
            return row.value;
    }
    // A visible marker instead of an empty text, so that a row that is absent cannot be mistaken
    // for a row with an empty value.
    return QStringLiteral("<none>");
}

// The toasts a state asks for.
struct Toasts
{
    // The spy connects here, so create this before the action whose messages are wanted. Argument
    // 0 of the signal is the kind and argument 1 the text.
    explicit Toasts(BillingState &state)
        : spy(&state, &BillingState::showMessage)
    { }
    QSignalSpy spy;
    [[nodiscard]] QString last() const { return spy.isEmpty() ? QString() : spy.last().at(1).toString(); }
    [[nodiscard]] int lastKind() const { return spy.isEmpty() ? -1 : spy.last().at(0).toInt(); }
};

} // namespace

// The two mock panels are separate processes, started once and shared by all tests. A test picks
// its panel with useMock() or useScripted(), each of which activates m_access again; states are
// created after that call and work on that panel.
class TestBillingFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::LocalizedPrefs> m_en;
    MockPanelProcess m_xboard;
    MockPanelProcess m_v2board;
    // Whether the desktop opens addresses (false: no browser).
    bool m_openerWorks = true;
    // Replaced by every useScripted() call. Tests on the mock panels do not touch it.
    std::unique_ptr<LocalHttpServer> m_scripted;
    // The session's own store stays in memory and is not filled here: the token reaches the client
    // through the authToken option given at activation.
    PanelAccess m_access{std::make_shared<Session>(std::make_shared<MemoryTokenStore>())};
    // The token of the latest useMock() user, for panelStatus() calls.
    QString m_token;
    // Addresses handed to the opener since init(), including those it then refused to open.
    QStringList m_opened;

    void useMock(MockPanelProcess &panel, const QString &user)
    {
        // Undoes orders, payments and used codes of earlier tests. It comes before the sign-in, so
        // the token belongs to the state the test starts from.
        panelRequest("POST", panel.url(QStringLiteral("/__mock/reset")));
        m_token = signInAs(panel, user);
        // A failing check returns from this helper only; the calling test carries on without this
        // activation.
        QVERIFY(!m_token.isEmpty());
        ApiClientOptions options;
        // The closure holds its own copy, so a client goes on sending its token even when m_token
        // changes for another user.
        const QString bearer = m_token;
        options.authToken = [bearer]() -> std::optional<QString> { return bearer; };
        m_access.activate(panel.base(), options);
    }

    void useScripted()
    {
        // A fresh server: no routes and no requests from an earlier test.
        m_scripted = std::make_unique<LocalHttpServer>();
        QVERIFY(m_scripted->start());
        ApiClientOptions options;
        options.authToken = []() -> std::optional<QString> { return QStringLiteral("token"); };
        m_access.activate(m_scripted->url().toString(), options);
    }

    int scriptedCalls(const QString &path) const
    {
        int n = 0;
        // Matches the end of the path, so "/save" counts requests to /api/v1/user/order/save. The
        // count begins at zero with each useScripted().
        for (const auto &r : m_scripted->requests())
            n += r.path.endsWith(path);
        return n;
    }

    // The shop's card for a plan, as the shop hands it to the buy sheet.
    ShopPlan shopCard(const QString &name)
    {
        // Loads a shop of its own and returns the card by value, since the shop is gone when the
        // helper returns. A failed wait or an unknown name gives a card with id 0.
        PurchasePageState shop(m_access);
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        if (!done.wait(5000))
            return {};
        // Filter 0 lists the recurring plans and filter 1 the traffic packs, so both are searched.
        for (int filter : {0, 1}) {
            shop.setFilter(filter);
            if (const ShopPlan found = card(shop.visiblePlans(), name); found.id() != 0)
                return found;
        }
        return {};
    }

    // Places the sheet's order. With `unpaid` unpaid orders on the panel the sheet asks first
    // and the user agrees to their cancellation.
    template <typename Sheet> void placeOrder(Sheet &sheet, int unpaid = 0)
    {
        // Both spies are in place before the order is submitted, so neither the question nor the
        // step change can be missed.
        QSignalSpy step(&sheet, &OrderSheetState::stepChanged);
        QSignalSpy found(&sheet, &OrderSheetState::unpaidOrdersFound);
        sheet.submitOrder();
        // The flag is set within the call itself, before any answer has arrived.
        QVERIFY(sheet.submitting());
        if (unpaid > 0) {
            QVERIFY(found.wait(8000));
            QCOMPARE(found.first().first().toInt(), unpaid);
            QCOMPARE(sheet.unpaidOrdersToCancel(), unpaid);
            // While the question is open the sheet is idle and still on its first step; nothing
            // goes on until the user answers.
            QVERIFY(!sheet.submitting());
            QCOMPARE(sheet.step(), 0);
            sheet.replaceUnpaidOrders();
            QVERIFY(sheet.submitting());
            QCOMPARE(sheet.unpaidOrdersToCancel(), 0);
        }
        // Covers the whole placement: the step changes only once the order is saved and its
        // details and payment methods are loaded.
        QVERIFY(step.wait(8000));
        // After the agreement the question must not come back, and without unpaid orders it must
        // not appear at all.
        QCOMPARE(found.size(), unpaid > 0 ? 1 : 0);
        QCOMPARE(sheet.step(), 1);
        QVERIFY(!sheet.submitting());
    }

private slots:
    void initTestCase()
    {
        // The expected texts in this class are the English ones, so the language has to be set
        // before any state is created.
        m_en = std::make_unique<test::LocalizedPrefs>(QStringLiteral("en_US"));
        QVERIFY(m_xboard.start());
        // Started without arguments, the mock speaks the other dialect; this one is told to speak
        // v2board.
        QVERIFY(m_v2board.start({QStringLiteral("--dialect"), QStringLiteral("v2board")}));
        // Takes the place of the desktop's browser for the whole class: it records the address and
        // answers whether opening worked.
        setExternalAddressOpener([this](const QUrl &url) {
            m_opened << url.toString();
            if (!m_openerWorks)
                return false;
            return true;
        });
    }
    // The opener is global and its closure points at this object, so it has to be removed before
    // the object goes away.
    void cleanupTestCase() { setExternalAddressOpener({}); }
    void init() { m_opened.clear(); }

    // ---- Shop ------------------------------------------------------------------------------

    void shopSplitsPlansAndOffersTheCheapestPeriod_data()
    {
        // The three rows send the same prices in different shapes. All must give the same fen
        // amounts, which is why the checks below do not depend on the row.
        QTest::addColumn<bool>("xboard");
        QTest::addColumn<bool>("legacyPrices");
        QTest::newRow("v2board fen") << false << false;
        QTest::newRow("xboard yuan texts") << true << false;
        QTest::newRow("xboard real fen beside yuan") << true << true;
    }
    void shopSplitsPlansAndOffersTheCheapestPeriod()
    {
        QFETCH(bool, xboard);
        QFETCH(bool, legacyPrices);
        MockPanelProcess &panel = xboard ? m_xboard : m_v2board;
        useMock(panel, QStringLiteral("demo"));
        if (legacyPrices)
            panelRequest("PATCH", panel.url(QStringLiteral("/__mock/settings")), R"({"xboard_legacy_prices":true})");

        PurchasePageState shop(m_access);
        // A new shop counts as loading before its first refresh, so the view starts with the
        // spinner rather than with an empty shop.
        QVERIFY(shop.loading());
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        QVERIFY(done.wait(5000));
        // Put back right after the load and ahead of the checks below, so that a failing one does
        // not leave the setting on for later tests.
        if (legacyPrices)
            panelRequest("PATCH", panel.url(QStringLiteral("/__mock/settings")), R"({"xboard_legacy_prices":null})");
        QCOMPARE(done.first().at(0).toBool(), true);
        QVERIFY(!shop.loading());
        QVERIFY(shop.bothKinds());

        const QList<ShopPlan> recurring = shop.visiblePlans();
        // The default filter shows the recurring plans; the traffic pack is held back for filter
        // 1.
        QCOMPARE(recurring.size(), 2);
        const ShopPlan standard = card(recurring, QStringLiteral("Standard"));
        // 1500 fen is ¥15. "From" appears because the plan has several priced periods and this is
        // the cheapest.
        QCOMPARE(standard.offerText, QStringLiteral("From ¥15"));
        QCOMPARE(standard.offerKey, QStringLiteral("month_price"));
        QCOMPARE(standard.offerPrice, 1500);
        QCOMPARE(standard.rich().kind, QStringLiteral("html"));

        shop.setFilter(1);
        const QList<ShopPlan> packs = shop.visiblePlans();
        QCOMPARE(packs.size(), 1);
        const ShopPlan &pack = packs.first();
        QCOMPARE(pack.name(), QStringLiteral("Traffic Pack 100 GB"));
        // One priced period: the price alone, 19.99 yuan read as 1999 fen in every shape.
        QCOMPARE(pack.offerText, QStringLiteral("¥19.99"));
        QCOMPARE(pack.offerPrice, 1999);
        QCOMPARE(pack.rich().kind, QStringLiteral("features"));

        // The card carries the plan to the buy sheet with every price.
        BuySheetState sheet(m_access);
        sheet.begin(standard, 1500, QStringLiteral("month_price"), false);
        QCOMPARE(periodKeys(sheet), QStringList({"month_price", "quarter_price", "half_year_price", "year_price"}));
        // With the last argument true the sheet offers just the period it was given. The list
        // above shows that the reset price is otherwise not among the choices.
        sheet.begin(standard, 1000, QStringLiteral("reset_price"), true);
        QCOMPARE(periodKeys(sheet), QStringList{QStringLiteral("reset_price")});
    }

    // The home tab's renew offer hands over the user's own plan: its period is offered at
    // once, and the shop's other periods join when the plan list has come.
    void subscribedPlanGetsTheShopsPrices()
    {
        useScripted();
        m_scripted->respond(QStringLiteral("/api/v1/user/plan/fetch"), 200,
            R"({"data":[{"id":7,"name":"Standard","month_price":1500,"year_price":15000}]})");
        BuySheetState sheet(m_access);
        QSignalSpy plan(&sheet, &BuySheetState::planChanged);
        // The user's own plan has an id and a name but no prices, so the price and period passed
        // here are all the sheet has to offer until the plan list arrives.
        sheet.begin(ShopPlan::subscribed(PlanData::fromJson(json::Value::parse(R"({"id":7,"name":"Standard"})"))), 1500,
            QStringLiteral("month_price"), false);
        QCOMPARE(periodKeys(sheet), QStringList{QStringLiteral("month_price")});
        // Retries while the event loop runs, because the plan list is fetched in the background.
        QTRY_COMPARE(periodKeys(sheet), QStringList({"month_price", "year_price"}));
        QCOMPARE(sheet.planName(), QStringLiteral("Standard"));
        // The period chosen at the start must survive the arrival of the others.
        QCOMPARE(sheet.periodKey(), QStringLiteral("month_price"));
    }

    // The filter tabs redraw the cards and the tabs, not the shop's load state or its plans.
    void filterTellsOnlyTheCards()
    {
        useScripted();
        m_scripted->respond(QStringLiteral("/api/v1/user/plan/fetch"), 200,
            R"({"data":[{"id":1,"name":"Standard","month_price":1500},{"id":2,"name":"Pack","onetime_price":990}]})");
        PurchasePageState shop(m_access);
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        QVERIFY(done.wait(5000));
        QCOMPARE(shop.visiblePlans().first().name(), QStringLiteral("Standard"));

        // Created after the load, so the counts start at zero and show what the filter alone
        // causes.
        QSignalSpy loading(&shop, &PurchasePageState::loadingChanged);
        QSignalSpy error(&shop, &PurchasePageState::errorChanged);
        QSignalSpy plans(&shop, &PurchasePageState::plansChanged);
        QSignalSpy filter(&shop, &PurchasePageState::filterChanged);
        QSignalSpy cards(&shop, &PurchasePageState::visiblePlansChanged);
        shop.setFilter(1);
        // Setting the filter it already has must emit nothing, which keeps the counts below at
        // one.
        shop.setFilter(1);
        QCOMPARE(filter.size(), 1);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(loading.size() + error.size() + plans.size(), 0);
        QCOMPARE(shop.visiblePlans().size(), 1);
        QCOMPARE(shop.visiblePlans().first().name(), QStringLiteral("Pack"));
    }

    void shopFailureKeepsThePlansHeld()
    {
        useScripted();
        m_scripted->respond(QStringLiteral("/api/v1/user/plan/fetch"), 200,
            R"({"data":[{"id":1,"name":"Only packs","onetime_price":990},{"id":2,"name":"Reset only","reset_price":500}]})");
        PurchasePageState shop(m_access);
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        QVERIFY(done.wait(5000));
        // Only traffic packs: no tabs, every plan listed; a reset price alone is not on sale.
        QVERIFY(!shop.bothKinds());
        QCOMPARE(shop.visiblePlans().size(), 2);
        // The plan is listed but carries no offer, since its one price is for a traffic reset.
        QCOMPARE(card(shop.visiblePlans(), QStringLiteral("Reset only")).hasOffer(), false);

        m_scripted->respond(QStringLiteral("/api/v1/user/plan/fetch"), 500, R"({"message":"维护中"})");
        shop.refresh();
        QVERIFY(!shop.loading()); // plans are held: no spinner during the refresh
        QVERIFY(done.wait(5000));
        QCOMPARE(shop.error(), QStringLiteral("维护中"));
        QCOMPARE(shop.visiblePlans().size(), 2);

        // The answer is well-formed and has status 200, but data is an object where a list is
        // expected. There is no message to show, so the fallback text appears.
        m_scripted->respond(QStringLiteral("/api/v1/user/plan/fetch"), 200, R"({"data":{"id":1}})");
        shop.refresh();
        QVERIFY(done.wait(5000));
        QCOMPARE(shop.error(), QStringLiteral("Couldn't load the plans"));
    }

    // A reload whose answer holds no plan list fails like any other failure: the plans stay
    // under the error, no spinner, the pull header hears of it, and the next good answer
    // clears the error.
    void shopReloadFailureIsShown_data()
    {
        // Status 200 alone does not make a success: a web page, a cut-off document and an answer
        // without data all fail with the shop's own text. For a 5xx answer the panel's message is
        // preferred, and a general server text stands in when there is none.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("error");

        // clang-format off
        QTest::newRow("captive portal page") << 200
            << QByteArray("<html><body><h1>Sign in to the network</h1></body></html>") << QByteArray("text/html")
            << QStringLiteral("Couldn't load the plans");
        QTest::newRow("cut-off document") << 200 << QByteArray("{\"data\":[{\"id\":1,\"name\":\"Sta")
            << QByteArray("application/json") << QStringLiteral("Couldn't load the plans");
        QTest::newRow("no data member") << 200 << QByteArray("{\"status\":\"success\"}")
            << QByteArray("application/json") << QStringLiteral("Couldn't load the plans");
        QTest::newRow("server error page") << 500
            << QByteArray("<html><body><h1>500 Internal Server Error</h1></body></html>") << QByteArray("text/html")
            << QStringLiteral("The server ran into a problem. Please try again later.");
        QTest::newRow("panel message") << 503 << QByteArray("{\"message\":\"Back in five minutes\"}")
            << QByteArray("application/json") << QStringLiteral("Back in five minutes");
        // clang-format on
    }

    void shopReloadFailureIsShown()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, error);

        useScripted();
        const QString path = QStringLiteral("/api/v1/user/plan/fetch");
        // One recurring plan and one pack, so the tabs are present before the failure and can be
        // checked for afterwards.
        m_scripted->respond(path, 200,
            "{\"data\":[{\"id\":1,\"name\":\"Standard\",\"month_price\":1500},"
            "{\"id\":2,\"name\":\"Pack\",\"onetime_price\":990}]}");
        PurchasePageState shop(m_access);
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(shop.visiblePlans().size(), 1);

        m_scripted->respond(path, status, body, contentType);
        const qsizetype before = LogBuffer::instance().entries().size();
        // Remembers whether the spinner was on at any moment of the reload. Looking only at the
        // end would miss one that came and went.
        bool spinner = false;
        const auto watch
            = connect(&shop, &PurchasePageState::loadingChanged, this, [&] { spinner = spinner || shop.loading(); });
        shop.refresh();
        QVERIFY(done.wait(5000));
        // Ends the watch here, so it covers the failed reload and not the good one that follows.
        disconnect(watch);
        QVERIFY(!spinner);
        QCOMPARE(done.last().at(0).toBool(), false);
        QCOMPARE(shop.error(), error);
        QVERIFY(!shop.loading());
        QVERIFY(shop.hasPlans());
        QVERIFY(shop.bothKinds());
        // No "From" here, because the plan has a single priced period. The offer is still the one
        // from the first load.
        QCOMPARE(card(shop.visiblePlans(), QStringLiteral("Standard")).offerText, QStringLiteral("¥15"));
        // The search starts at the mark taken before the reload, so a failure logged by an earlier
        // test or row cannot satisfy it.
        QVERIFY(logged(QStringLiteral("[Shop] plan fetch failed: "), before));

        m_scripted->respond(path, 200, "{\"data\":[{\"id\":3,\"name\":\"Premium\",\"month_price\":3500}]}");
        shop.refresh();
        QCOMPARE(shop.error(), QString()); // cleared as the fetch starts
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(shop.error(), QString());
        QVERIFY(!shop.bothKinds());
        // The new list replaces the old one entirely: with one recurring plan and no pack, the
        // tabs go as well.
        QCOMPARE(shop.visiblePlans().size(), 1);
        QCOMPARE(shop.visiblePlans().first().name(), QStringLiteral("Premium"));
    }

    // A plan list that never comes: the spinner turns while the request waits and gives way to
    // the time-out message, not an empty shop.
    void shopHangEndsInATimeOut()
    {
        useScripted();
        ApiClientOptions options;
        options.authToken = []() -> std::optional<QString> { return QStringLiteral("token"); };
        // One second, well below the five-second wait further down, so that the client's own limit
        // ends the request.
        options.timeouts.receiveMs = 1000;
        // The second activation replaces the one made by useScripted(). The shop has to be created
        // after it to get the shorter limit.
        m_access.activate(m_scripted->url().toString(), options);
        LocalHttpServer::Route stuck;
        stuck.body = "{\"data\":[]}";
        // The server takes the request but keeps its answer back until releaseHeld().
        stuck.held = true;
        m_scripted->route(QStringLiteral("/api/v1/user/plan/fetch"), stuck);
        PurchasePageState shop(m_access);
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        QVERIFY(shop.loading());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), false);
        QVERIFY(!shop.loading());
        QCOMPARE(shop.error(), QStringLiteral("The request timed out. Please check your connection and try again."));
        m_scripted->releaseHeld();
    }

    // A pull while an earlier fetch still waits on the panel fetches again at once instead of
    // waiting for the stuck answer.
    void shopPullIsNotHeldUpByAStuckFetch()
    {
        useScripted();
        const QString path = QStringLiteral("/api/v1/user/plan/fetch");
        LocalHttpServer::Route stuck;
        stuck.body = "{\"data\":[{\"id\":9,\"name\":\"Stale\",\"month_price\":100}]}";
        stuck.held = true;
        m_scripted->route(path, stuck);
        PurchasePageState shop(m_access);
        QSignalSpy done(&shop, &PurchasePageState::loadFinished);
        shop.refresh();
        // Waits until the first request has reached the server and is held there. Otherwise the
        // new route set below could answer it, and there would be no stuck fetch to overtake.
        QTRY_COMPARE(scriptedCalls(QStringLiteral("/plan/fetch")), 1);
        QVERIFY(shop.loading());

        m_scripted->respond(path, 200, "{\"data\":[{\"id\":3,\"name\":\"Premium\",\"month_price\":3500}]}");
        shop.refresh();
        QVERIFY(done.wait(5000));
        // Two refreshes, one finish: the fetch that was overtaken does not report a result of its
        // own.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.last().at(0).toBool(), true);
        QVERIFY(!shop.loading());
        QCOMPARE(shop.visiblePlans().size(), 1);
        QCOMPARE(shop.visiblePlans().first().name(), QStringLiteral("Premium"));
        // Let go only after the checks, so the list shown above cannot come from the late answer.
        m_scripted->releaseHeld();
    }

    // ---- Buy sheet -------------------------------------------------------------------------

    void couponFollowsThePeriod()
    {
        useMock(m_xboard, QStringLiteral("demo"));
        BuySheetState sheet(m_access);
        sheet.begin(shopCard(QStringLiteral("Standard")), 1500, QStringLiteral("month_price"), false);
        QSignalSpy coupon(&sheet, &BuySheetState::couponChanged);

        // The blanks around the code are dropped before it is sent; the same text is accepted
        // below once the period fits.
        sheet.setCouponCode(QStringLiteral("  YEARLY20 "));
        sheet.validateCoupon();
        QVERIFY(sheet.validating());
        QTRY_VERIFY(!sheet.validating());
        QVERIFY(!sheet.hasCoupon());
        // The code is real but meant for another period. The sheet says so in its own words,
        // unlike the unknown code further down, where the panel's message is shown.
        QCOMPARE(sheet.couponMessage(), QStringLiteral("This coupon doesn't apply to the chosen period"));

        sheet.selectPeriod(QStringLiteral("year_price"));
        QCOMPARE(sheet.periodFen(), 14400);
        sheet.validateCoupon();
        QTRY_VERIFY(!sheet.validating());
        QVERIFY(sheet.hasCoupon());
        QCOMPARE(sheet.couponMessage(), QString());
        // 20 % of 14400 fen is 2880, which leaves 11520.
        QCOMPARE(sheet.discount(), 2880);
        QCOMPARE(sheet.total(), 11520);

        sheet.selectPeriod(QStringLiteral("month_price"));
        // Checked without waiting: the change of period itself drops the coupon and puts the total
        // back to the full 1500.
        QVERIFY(!sheet.hasCoupon());
        QCOMPARE(sheet.couponMessage(), QStringLiteral("The coupon doesn't apply to this period and was removed"));
        QCOMPARE(sheet.total(), 1500);

        sheet.setCouponCode(QStringLiteral("NOPE"));
        sheet.validateCoupon();
        QTRY_VERIFY(!sheet.validating());
        QCOMPARE(sheet.couponMessage(), QStringLiteral("优惠券无效"));
        // A blank field does nothing at all.
        const int changes = coupon.size();
        sheet.setCouponCode(QStringLiteral("   "));
        sheet.validateCoupon();
        // No change signal means that neither the validating flag nor the message was touched.
        QCOMPARE(coupon.size(), changes);
    }

    void buyAndPayThroughTheBrowser()
    {
        // This user has no unpaid order, so placeOrder() below expects no question.
        useMock(m_v2board, QStringLiteral("new"));
        BuySheetState sheet(m_access);
        Toasts toasts(sheet);
        sheet.begin(shopCard(QStringLiteral("Standard")), 1500, QStringLiteral("month_price"), false);
        sheet.setCouponCode(QStringLiteral("WELCOME10"));
        sheet.validateCoupon();
        QTRY_VERIFY(!sheet.validating());
        // 10 % of 1500 fen is 150, which leaves 1350. The order saved on the panel must carry the
        // same amount.
        QCOMPARE(sheet.total(), 1350);

        const qsizetype logMark = LogBuffer::instance().entries().size();
        placeOrder(sheet);
        QVERIFY(logged(QStringLiteral("Fetched payment methods: [{"), logMark));
        QCOMPARE(sheet.detail().totalAmount, 1350);
        QCOMPARE(sheet.methods().size(), 3);
        // A method is selected without the user choosing one, so the fee and the amount due can be
        // shown at once.
        QVERIFY(sheet.hasSelectedMethod());
        // 0.6 % of 1350 fen is 8.1 fen.
        QCOMPARE(sheet.fee(), 8);
        // The amount due is the order's total plus the fee: 1350 + 8.
        QCOMPARE(sheet.amountDue(), 1358);
        sheet.selectMethod(3);
        // 33.75 + 100 is 133.75 fen, rounded to 134.
        QCOMPARE(sheet.fee(), 134); // 2.5 % of 1350 plus 100
        // Back to the method whose payment address is a web page.
        sheet.selectMethod(1);

        QSignalSpy closed(&sheet, &OrderSheetState::closeRequested);
        QSignalSpy paid(&sheet, &OrderSheetState::paid);
        sheet.pay();
        QVERIFY(closed.wait(5000));
        // Emitted once the payment page has been opened; the test does not settle the order on the
        // panel.
        QCOMPARE(paid.size(), 1);
        QCOMPARE(m_opened, QStringList{m_v2board.base() + QStringLiteral("/__mock/pay/") + sheet.tradeNo()});
        // The payment still has to be made in the browser, so the sheet neither claims success nor
        // shows an error.
        QVERIFY(toasts.spy.isEmpty());
    }

    // No browser on the desktop: the payment address is handed to the view to copy or scan,
    // and no error is shown for a payment that can still be made.
    void paymentWithoutABrowserShowsTheAddress()
    {
        useMock(m_xboard, QStringLiteral("new"));
        // The opener now records the address but reports that it could not open it.
        m_openerWorks = false;
        BuySheetState sheet(m_access);
        Toasts toasts(sheet);
        QSignalSpy shown(&sheet, &BillingState::showAddress);
        sheet.begin(shopCard(QStringLiteral("Standard")), 1500, QStringLiteral("month_price"), false);
        placeOrder(sheet);
        sheet.selectMethod(1);
        QSignalSpy closed(&sheet, &OrderSheetState::closeRequested);
        sheet.pay();
        QVERIFY(closed.wait(5000));
        // init() does not reset this flag, so the test puts it back itself, ahead of the checks
        // that might end it early.
        m_openerWorks = true;
        QCOMPARE(shown.size(), 1);
        // The view gets the very address that the browser would have been given.
        QCOMPARE(shown[0][0].toString(), m_xboard.base() + QStringLiteral("/__mock/pay/") + sheet.tradeNo());
        QVERIFY(toasts.spy.isEmpty());
    }

    void appLinkAndSettledCheckoutReportSuccessOnTheSheet()
    {
        // The demo account pays from its balance: the order costs nothing more and settles at
        // once (the panel answers true). Its earlier unpaid order is cancelled first, once agreed.
        useMock(m_xboard, QStringLiteral("demo"));
        BuySheetState sheet(m_access);
        Toasts toasts(sheet);
        sheet.begin(shopCard(QStringLiteral("Standard")), 1500, QStringLiteral("month_price"), false);
        placeOrder(sheet, 1);
        // The old order now has status 2 on the panel, so the agreement really cancelled it.
        QCOMPARE(panelStatus(m_xboard, m_token, QStringLiteral("2026121509120045871")), 2);
        QSignalSpy closed(&sheet, &OrderSheetState::closeRequested);
        sheet.pay();
        QVERIFY(closed.wait(5000));
        QCOMPARE(toasts.last(), QStringLiteral("Payment complete"));
        QCOMPARE(toasts.lastKind(), int(AppToast::Success));

        // A payment app's link is not a web page: the sheet reports success and opens nothing.
        useMock(m_xboard, QStringLiteral("new"));
        BuySheetState second(m_access);
        Toasts secondToasts(second);
        second.begin(shopCard(QStringLiteral("Premium")), 3500, QStringLiteral("month_price"), false);
        placeOrder(second);
        // This method answers with a payment app's link instead of a web address.
        second.selectMethod(2);
        QSignalSpy secondClosed(&second, &OrderSheetState::closeRequested);
        second.pay();
        QVERIFY(secondClosed.wait(5000));
        QCOMPARE(secondToasts.last(), QStringLiteral("Payment complete"));
        // Covers both sheets, because the list was last cleared in init().
        QVERIFY(m_opened.isEmpty());
    }

    void unpaidOrdersAreCancelledInOrderOnceAgreed_data()
    {
        // A refused cancellation ends the cancelling, so A2 is not tried in the second row, but
        // the new order is placed all the same.
        QTest::addColumn<int>("cancelStatus");
        QTest::addColumn<QStringList>("cancelled");
        QTest::newRow("both cancelled") << 200 << QStringList{"A1", "A2"};
        QTest::newRow("first refused") << 500 << QStringList{"A1"};
    }
    void unpaidOrdersAreCancelledInOrderOnceAgreed()
    {
        QFETCH(int, cancelStatus);
        QFETCH(QStringList, cancelled);
        useScripted();
        // Two of these five count as unpaid. A1 and A2 do, since 0.0 is the same number as 0. P
        // has another status, the third has no trade number to cancel by, and T has its status as
        // a text.
        m_scripted->respond(QStringLiteral("/api/v1/user/order/fetch"), 200,
            R"({"data":[{"trade_no":"A1","status":0},{"trade_no":"P","status":3},{"trade_no":"","status":0},{"trade_no":"A2","status":0.0},{"trade_no":"T","status":"0"}]})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/cancel"), cancelStatus, R"({"data":true})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/save"), 200, R"({"data":"N1"})");
        // The total comes as a text and must be read as 990 fen all the same.
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200, R"({"data":{"total_amount":"990"}})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/getPaymentMethod"), 200,
            R"({"data":[{"id":7,"name":"Card","handling_fee_fixed":"1","handling_fee_percent":"2.5"}]})");

        BuySheetState sheet(m_access);
        sheet.begin(panelPlan(R"({"id":5,"name":"P","month_price":990})"), 990, QStringLiteral("month_price"), false);
        placeOrder(sheet, 2);

        // `seen` holds the trade numbers in the order they were cancelled, and `order` the last
        // path part of each request, for example fetch, cancel, cancel, save.
        QStringList seen;
        QStringList order;
        for (const auto &r : m_scripted->requests()) {
            order << r.path.section(QLatin1Char('/'), -1);
            if (r.path.endsWith(QLatin1String("/cancel")))
                seen << QString::fromStdString(json::parse(r.body)["trade_no"].get<std::string>());
        }
        QCOMPARE(seen, cancelled);
        // The single list request has index 0 and the cancellations follow, so the save stands at
        // index 3 in the first row and 2 in the second. A second list fetch after the agreement
        // would shift it.
        QCOMPARE(order.indexOf(QStringLiteral("save")), 1 + cancelled.size());
        const json::Value body = json::parse(m_scripted->requests().at(1 + cancelled.size()).body);
        // Without a coupon the field is left out entirely rather than sent empty.
        QCOMPARE(QString::fromStdString(body.dump()), QStringLiteral(R"({"plan_id":5,"period":"month_price"})"));
        QCOMPARE(sheet.tradeNo(), QStringLiteral("N1"));
        // Fees written as texts: 2.5 % of 990 is 24.75, plus 1 fen, rounded to 26.
        QCOMPARE(sheet.fee(), 26);
        // 990 + 26.
        QCOMPARE(sheet.amountDue(), 1016);
    }

    // Declining to cancel the unpaid order leaves the panel as it was: the old order is still
    // payable and no new one exists. Asking again after a decline asks again.
    void decliningKeepsTheUnpaidOrder_data()
    {
        // Both kinds of sheet share the unpaid-order question, so each is tried on each dialect.
        QTest::addColumn<bool>("v2board");
        QTest::addColumn<bool>("deposit");
        QTest::newRow("xboard, plan") << false << false;
        QTest::newRow("v2board, plan") << true << false;
        QTest::newRow("xboard, deposit") << false << true;
        QTest::newRow("v2board, deposit") << true << true;
    }
    void decliningKeepsTheUnpaidOrder()
    {
        QFETCH(bool, v2board);
        QFETCH(bool, deposit);
        MockPanelProcess &panel = v2board ? m_v2board : m_xboard;
        useMock(panel, QStringLiteral("demo"));
        const QString unpaid = QStringLiteral("2026121509120045871");
        // Shows that the order is unpaid to begin with; the same check at the end then proves that
        // it was left alone.
        QCOMPARE(panelStatus(panel, m_token, unpaid), 0);

        BuySheetState buy(m_access);
        DepositSheetState top(m_access);
        // Only one of the two sheets is used in a row. The cast gives the conditional a common
        // type, and the checks run through the shared base.
        OrderSheetState &sheet = deposit ? static_cast<OrderSheetState &>(top) : buy;
        if (deposit)
            top.choosePreset(100);
        else
            buy.begin(shopCard(QStringLiteral("Standard")), 1500, QStringLiteral("month_price"), false);
        QSignalSpy found(&sheet, &OrderSheetState::unpaidOrdersFound);
        QSignalSpy step(&sheet, &OrderSheetState::stepChanged);
        const auto submit = [&] {
            if (deposit)
                top.submitOrder();
            else
                buy.submitOrder();
        };
        // The second round shows that a decline is not remembered: the sheet asks again instead of
        // placing the order or staying silent.
        for (int round = 1; round <= 2; ++round) {
            submit();
            QVERIFY(found.wait(8000));
            // Equals the round number only if the extra tap of the round before did not raise a
            // question of its own.
            QCOMPARE(found.size(), round);
            QCOMPARE(found.last().first().toInt(), 1);
            QVERIFY(!sheet.submitting());
            // A second tap while the question is open places nothing.
            submit();
            QVERIFY(!sheet.submitting());
            sheet.keepUnpaidOrders();
            QCOMPARE(sheet.unpaidOrdersToCancel(), 0);
            // Agreeing after the decline does nothing either.
            sheet.replaceUnpaidOrders();
            QVERIFY(!sheet.submitting());
        }
        // The sheet did not leave its first step in either round, not even for a moment.
        QCOMPARE(step.size(), 0);
        QCOMPARE(sheet.step(), 0);
        QCOMPARE(panelStatus(panel, m_token, unpaid), 0);

        OrdersPageState orders(m_access);
        QSignalSpy done(&orders, &OrdersPageState::loadFinished);
        orders.reload();
        QVERIFY(done.wait(5000));
        // The account starts with five orders, so neither round added one.
        QCOMPARE(orders.orders().size(), 5);
    }

    void overFullCouponAndNoMethods()
    {
        useScripted();
        // Type 2 takes its value as a percentage, here 150. The null period limit lets it apply to
        // any period.
        m_scripted->respond(QStringLiteral("/api/v1/user/coupon/check"), 200,
            R"({"data":{"code":"ALL","type":2,"value":150,"limit_period":null}})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/fetch"), 200, R"({"data":[]})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/save"), 200, R"({"data":"Z9"})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200, R"({"data":{"total_amount":0}})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/getPaymentMethod"), 200, R"({"data":[]})");

        BuySheetState sheet(m_access);
        sheet.begin(panelPlan(R"({"id":5,"name":"P","year_price":"3333"})"), 3333, QStringLiteral("year_price"), false);
        sheet.setCouponCode(QStringLiteral(" ALL "));
        sheet.validateCoupon();
        QTRY_VERIFY(!sheet.validating());
        // 150 % of 3333 fen is 4999.5, rounded to 5000. The discount is shown in full, while the
        // total stops at 0 instead of going negative.
        QCOMPARE(sheet.discount(), 5000);
        QCOMPARE(sheet.total(), 0);

        placeOrder(sheet);
        // The placement ends with save, detail and payment methods, which makes the save the third
        // request from the end.
        const json::Value save = json::parse(m_scripted->requests().at(m_scripted->requests().size() - 3).body);
        QCOMPARE(QString::fromStdString(save.dump()),
            QStringLiteral(R"({"plan_id":5,"period":"year_price","coupon_code":"ALL"})"));
        QVERIFY(sheet.methods().isEmpty());
        // Even with nothing to pay, the sheet needs a payment method, because the checkout is made
        // with one.
        QVERIFY(!sheet.canPay());
        const int requests = m_scripted->requests().size();
        sheet.pay();
        // The count is unchanged, so pay() returned without sending anything.
        QCOMPARE(m_scripted->requests().size(), requests);
    }

    void placementFailuresStayOnTheFirstStep_data()
    {
        // Each row spoils one step of the placement: the save, the details or the method list.
        // Only the first answer has a message to show; the others are well-formed but of the wrong
        // type, such as a number for the trade number, and give the fallback text.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        // clang-format off
        QTest::newRow("panel refuses") << "/api/v1/user/order/save" << 400 << QByteArray(R"({"message":"您有未付款的订单"})") << "您有未付款的订单";
        QTest::newRow("no trade number") << "/api/v1/user/order/save" << 200 << QByteArray(R"({"data":12})") << "Couldn't place the order";
        QTest::newRow("detail no object") << "/api/v1/user/order/detail" << 200 << QByteArray(R"({"data":"x"})") << "Couldn't place the order";
        QTest::newRow("methods no list") << "/api/v1/user/order/getPaymentMethod" << 200 << QByteArray(R"({"data":{"id":1}})") << "Couldn't place the order";
        QTest::newRow("method id as text") << "/api/v1/user/order/getPaymentMethod" << 200 << QByteArray(R"({"data":[{"id":"1"}]})") << "Couldn't place the order";
        // clang-format on
    }
    void placementFailuresStayOnTheFirstStep()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        useScripted();
        // The order list fails in every row, so the sheet cannot learn of unpaid orders and goes
        // on without asking.
        m_scripted->respond(QStringLiteral("/api/v1/user/order/fetch"), 500, R"({"message":"down"})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/save"), 200, R"({"data":"S1"})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200, R"({"data":{"total_amount":100}})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/getPaymentMethod"), 200, R"({"data":[{"id":1}]})");
        // Overrides one of the good answers above, so it has to come after them.
        m_scripted->respond(path, status, body);

        BuySheetState sheet(m_access);
        Toasts toasts(sheet);
        sheet.begin(panelPlan(R"({"id":5,"name":"P","month_price":100})"), 100, QStringLiteral("month_price"), false);
        sheet.submitOrder();
        QTRY_VERIFY(!sheet.submitting());
        // Even when the save succeeded and a later request failed, the sheet does not move on to
        // payment.
        QCOMPARE(sheet.step(), 0);
        QVERIFY(!sheet.methodsLoading());
        QCOMPARE(toasts.last(), toast);
        QCOMPARE(toasts.lastKind(), int(AppToast::Error));
        QVERIFY(logged(QStringLiteral("order creation failed: ")));
        // The sweep's failure (the order list is down) did not stop the placement.
        QCOMPARE(scriptedCalls(QStringLiteral("/save")), 1);
    }

    // ---- Orders ----------------------------------------------------------------------------

    void orderListInPanelOrder()
    {
        useMock(m_xboard, QStringLiteral("demo"));
        OrdersPageState orders(m_access);
        QSignalSpy done(&orders, &OrdersPageState::loadFinished);
        orders.reload();
        QVERIFY(done.wait(5000));
        const QList<OrderSummary> list = orders.orders();
        // The demo account's full list; decliningKeepsTheUnpaidOrder() relies on the same number.
        QCOMPARE(list.size(), 5);
        QStringList labels;
        for (const OrderSummary &order : list) {
            // Joins the five shown texts of an order into one line, so that a difference shows
            // which order and which part is wrong.
            labels << order.statusLabel + QLatin1Char('/') + order.statusTone + QLatin1Char('/') + order.planName
                    + QLatin1Char('/') + order.periodText + QLatin1Char('/') + order.totalText;
        }
        // The list is compared in the order the panel sent it. The top-up belongs to no plan,
        // which leaves its plan name empty between two slashes.
        QCOMPARE(labels,
            QStringList({"Unpaid/orange/Premium/Monthly/¥35.00", "Paid/green/Standard/Monthly/¥15.00",
                "Cancelled/outline/Premium/Yearly/¥348.00", "Paid/green//Balance top-up/¥100.00",
                "Credited/outline/Standard/Quarterly/¥37.80"}));
    }

    void orderDetailRows_data()
    {
        QTest::addColumn<QString>("tradeNo");
        QTest::addColumn<QString>("status");
        // The detail page has its own tones: a credited order is purple here but outline in the
        // order list.
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QStringList>("planRows");
        // The values of Plan price, Discount, Bonus, Credited to balance and Order amount. With
        // the coupon, ¥42.00 less ¥4.20 gives ¥37.80.
        QTest::addColumn<QStringList>("orderRows");
        // clang-format off
        QTest::newRow("credited with coupon") << "2026061812000011111" << "Credited" << "purple"
            << QStringList{"Standard", "Quarterly", "200 GB"}
            << QStringList{"¥42.00", "-¥4.20", "<none>", "<none>", "¥37.80"};
        // A top-up has no plan price. The ¥10.00 bonus comes on top of the ¥100.00 paid, so
        // ¥110.00 is credited.
        QTest::newRow("deposit") << "2026091510000054321" << "Paid" << "green"
            << QStringList{"Balance top-up", "Balance top-up", "<none>"}
            << QStringList{"<none>", "<none>", "¥10.00", "¥110.00", "¥100.00"};
        // clang-format on
    }
    void orderDetailRows()
    {
        QFETCH(QString, tradeNo);
        QFETCH(QString, status);
        QFETCH(QString, tone);
        QFETCH(QStringList, planRows);
        QFETCH(QStringList, orderRows);
        useMock(m_v2board, QStringLiteral("demo"));
        OrderDetailState detail(m_access);
        detail.setTradeNo(tradeNo);
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));
        QCOMPARE(detail.statusLabel(), status);
        QCOMPARE(detail.statusTone(), tone);
        // Both orders are settled, so there is nothing to wait for and no poll may run.
        QVERIFY(!detail.pending());
        QVERIFY(!detail.polling());
        const QList<DetailRow> plan = detail.planRows();
        QCOMPARE(QStringList({rowValue(plan, QStringLiteral("Plan")), rowValue(plan, QStringLiteral("Billing period")),
                     rowValue(plan, QStringLiteral("Traffic"))}),
            planRows);
        const QList<DetailRow> rows = detail.orderRows();
        QCOMPARE(rowValue(rows, QStringLiteral("Order number")), tradeNo);
        QCOMPARE(QStringList({rowValue(rows, QStringLiteral("Plan price")), rowValue(rows, QStringLiteral("Discount")),
                     rowValue(rows, QStringLiteral("Bonus")), rowValue(rows, QStringLiteral("Credited to balance")),
                     rowValue(rows, QStringLiteral("Order amount"))}),
            orderRows);
    }

    // What was taken off the price (coupon, balance, the old plan's credit) carries a minus
    // sign; the refund goes back to the balance and has none.
    void orderDetailSignsWhatIsTakenOff()
    {
        useScripted();
        // The amounts add up: 3920 less 420, 300 and 1200 is 2000 fen. The refund of 50 is not
        // part of that sum.
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200,
            R"({"data":{"trade_no":"U1","status":3,"period":"month_price","created_at":0,"total_amount":2000,)"
            R"("discount_amount":420,"balance_amount":300,"surplus_amount":1200,"refund_amount":50,)"
            R"("plan":{"id":2,"name":"Premium","transfer_enable":200,"month_price":3920}}})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/getPaymentMethod"), 200, R"({"data":[]})");
        OrderDetailState detail(m_access);
        detail.setTradeNo(QStringLiteral("U1"));
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));
        QStringList rows;
        // The order time is left out; the other rows are compared as a complete list, so one that
        // is missing, added or moved fails the test too.
        for (const DetailRow &row : detail.orderRows()) {
            if (row.label != QLatin1String("Order time"))
                rows << row.label + QLatin1Char('=') + row.value;
        }
        QCOMPARE(rows,
            QStringList({"Order number=U1", "Plan price=¥39.20", "Discount=-¥4.20", "Paid from balance=-¥3.00",
                "Current plan credit=-¥12.00", "Refund=¥0.50", "Order amount=¥20.00"}));
    }

    void pollingSeesABrowserPaymentAndStops()
    {
        useMock(m_xboard, QStringLiteral("demo"));
        const QString tradeNo = QStringLiteral("2026121509120045871");
        OrderDetailState detail(m_access);
        detail.setTradeNo(tradeNo);
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));
        QVERIFY(detail.pending());
        // Polling starts by itself once the loaded order turns out to be unpaid.
        QVERIFY(detail.polling());
        QVERIFY(detail.showMethods());
        QCOMPARE(detail.payableText(), QStringLiteral("¥35.21")); // 3500 + 0.6 %

        // Paying through the browser: the page is told nothing, the poll finds out.
        detail.pay();
        // The paying flag ends when the address has been handed over, not when the money arrives,
        // so the order is still pending below.
        QTRY_VERIFY(!detail.paying());
        QCOMPARE(m_opened, QStringList{m_xboard.base() + QStringLiteral("/__mock/pay/") + tradeNo});
        QVERIFY(detail.pending());

        QElapsedTimer clock;
        clock.start();
        // Settles the order on the panel behind the page's back, as a payment in the browser
        // would.
        panelRequest("POST", m_xboard.url(QStringLiteral("/__mock/orders/%1/pay").arg(tradeNo)));
        // A page that is loading or has no order is not pending either, so both cases are ruled
        // out before the result counts.
        QTRY_VERIFY_WITH_TIMEOUT(!detail.loading() && detail.hasOrder() && !detail.pending(), 8000);
        // Limits how long the poll may take to notice the payment; the wait above is longer, so a
        // slow poll fails here with its time in the message.
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(detail.statusLabel(), QStringLiteral("Paid"));
        // A settled order ends the polling, and the payment methods are no longer offered.
        QVERIFY(!detail.polling());
        QVERIFY(!detail.showMethods());
    }

    // Choosing a method tells the method tiles and the order's rows, which show its fee; the
    // order's status and plan rows are not redrawn.
    void choosingAMethodRedrawsOnlyWhatItCosts()
    {
        useScripted();
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200,
            R"({"data":{"trade_no":"F1","status":0,"period":"month_price","created_at":0,"total_amount":2000,)"
            R"("plan":{"id":2,"name":"Premium","month_price":2000}}})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/getPaymentMethod"), 200,
            R"({"data":[{"id":1,"name":"Alipay","handling_fee_percent":"1"},{"id":2,"name":"Card","handling_fee_percent":"5"}]})");
        OrderDetailState detail(m_access);
        detail.setTradeNo(QStringLiteral("F1"));
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));
        // 1 % of 2000 fen is 20, so the first method is selected on load and its fee is already
        // part of the payable amount.
        QCOMPARE(rowValue(detail.orderRows(), QStringLiteral("Handling fee")), QStringLiteral("¥0.20"));
        QCOMPARE(detail.payableText(), QStringLiteral("¥20.20"));

        // The order is unpaid and being polled. The counts are read without returning to the event
        // loop, so a poll answer cannot add to them.
        QSignalSpy order(&detail, &OrderDetailState::orderChanged);
        QSignalSpy loading(&detail, &OrderDetailState::loadingChanged);
        QSignalSpy rows(&detail, &OrderDetailState::orderRowsChanged);
        QSignalSpy methods(&detail, &OrderDetailState::methodsChanged);
        detail.selectMethod(2);
        QCOMPARE(order.size(), 0);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(methods.size(), 1);
        // Each tile is written as id, name, fee and selection. One that is not selected ends in a
        // blank, because its last part is empty.
        QStringList tiles;
        for (const PaymentChoice &method : detail.methods())
            tiles << QStringLiteral("%1 %2 %3 %4")
                         .arg(method.id)
                         .arg(method.name, method.feeText, method.selected ? QStringLiteral("selected") : QString());
        QCOMPARE(tiles, QStringList({"1 Alipay ¥0.20 ", "2 Card ¥1.00 selected"}));
        // 5 % of 2000 fen is 100, which makes 2100 in all.
        QCOMPARE(rowValue(detail.orderRows(), QStringLiteral("Handling fee")), QStringLiteral("¥1.00"));
        QCOMPARE(detail.payableText(), QStringLiteral("¥21.00"));

        // The method already chosen, or one the order does not offer: nothing to redraw.
        detail.selectMethod(2);
        detail.selectMethod(9);
        QCOMPARE(methods.size(), 1);
        QCOMPARE(rows.size(), 1);
    }

    void detailPageOpensAppLinksAndCancels()
    {
        useMock(m_v2board, QStringLiteral("demo"));
        const QString tradeNo = QStringLiteral("2026121509120045871");
        OrderDetailState detail(m_access);
        Toasts toasts(detail);
        detail.setTradeNo(tradeNo);
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));

        // On this page a payment app's link is handed over too.
        detail.selectMethod(2);
        detail.pay();
        QTRY_VERIFY(!detail.paying());
        QCOMPARE(m_opened, QStringList{QStringLiteral("weixin://wxpay/bizpayurl?pr=") + tradeNo});

        QSignalSpy closed(&detail, &OrderDetailState::closeRequested);
        detail.cancel();
        QVERIFY(closed.wait(5000));
        // The argument tells the view that the order was changed, as opposed to a page that is
        // merely closed.
        QCOMPARE(closed.first().at(0).toBool(), true);
        QCOMPARE(toasts.last(), QStringLiteral("Cancelled"));
        QVERIFY(!detail.polling());
        // Asked of the panel itself, so the cancellation is known to have happened there and not
        // just on the page.
        QCOMPARE(panelStatus(m_v2board, m_token, tradeNo), 2);

        // Cancelling again: the panel refuses, the page stays.
        detail.cancel();
        // Waits for the refusal to come back; the flag must be released then, as the page remains
        // open.
        QTRY_VERIFY(!detail.cancelling());
        QCOMPARE(toasts.lastKind(), int(AppToast::Error));
        // Still the one request from the first cancellation: a refusal must not close the page.
        QCOMPARE(closed.size(), 1);
    }

    // An order paid or cancelled on its own page is shown in its new state on the order list
    // without a pull, in both dialects.
    void orderListFollowsTheDetailPage_data()
    {
        QTest::addColumn<bool>("v2board");
        // Chooses how the order changes: cancelled through the page itself, or paid on the panel,
        // where the page's poll has to find out first.
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("label");
        QTest::newRow("xboard, cancelled") << false << true << QStringLiteral("Cancelled");
        QTest::newRow("v2board, cancelled") << true << true << QStringLiteral("Cancelled");
        QTest::newRow("xboard, paid in the browser") << false << false << QStringLiteral("Paid");
        QTest::newRow("v2board, paid in the browser") << true << false << QStringLiteral("Paid");
    }
    void orderListFollowsTheDetailPage()
    {
        QFETCH(bool, v2board);
        QFETCH(bool, cancel);
        QFETCH(QString, label);
        MockPanelProcess &mock = v2board ? m_v2board : m_xboard;
        useMock(mock, QStringLiteral("demo"));
        OrdersPageState orders(m_access);
        QSignalSpy listed(&orders, &OrdersPageState::loadFinished);
        orders.reload();
        QVERIFY(listed.wait(5000));
        // value(0) gives an empty order when the list is empty, so the status check fails cleanly
        // instead of reading out of range.
        const OrderSummary first = orders.orders().value(0);
        QCOMPARE(first.statusLabel, QStringLiteral("Unpaid"));
        const QString tradeNo = first.tradeNo;

        OrderDetailState detail(m_access);
        detail.setTradeNo(tradeNo);
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));
        QVERIFY(detail.pending());
        // Forgets the first load, so that the wait below is met only by a reload the test did not
        // ask for.
        listed.clear();
        if (cancel)
            detail.cancel();
        else
            panelRequest("POST", mock.url(QStringLiteral("/__mock/orders/%1/pay").arg(tradeNo)));
        // The test does not call reload() on the list again: the change seen by the detail page
        // must set it off. The limit leaves room for the poll in the rows paid in the browser.
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(orders.orders().value(0).statusLabel, label, 5000);
    }

    void detailLoadFailures()
    {
        useScripted();
        // Null in place of the order is a failure of the page, although the status is 200.
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200, R"({"data":null})");
        m_scripted->respond(QStringLiteral("/api/v1/user/order/getPaymentMethod"), 200, R"({"data":"none"})");
        OrderDetailState detail(m_access);
        detail.setTradeNo(QStringLiteral("X"));
        QSignalSpy done(&detail, &OrderDetailState::loadFinished);
        detail.reload();
        QVERIFY(done.wait(5000));
        QCOMPARE(detail.error(), QStringLiteral("Couldn't load the data"));
        // Without an order there is no status to follow, so the poll must not start.
        QVERIFY(!detail.polling());

        // A pending order of total 0 with an unreadable method list: no methods, nothing due.
        m_scripted->respond(QStringLiteral("/api/v1/user/order/detail"), 200,
            R"({"data":{"trade_no":"X","status":0,"period":"onetime_price","total_amount":0,"plan":{"name":"Pack"}}})");
        detail.reload();
        QVERIFY(done.wait(5000));
        // A good answer on the same page clears the error of the failed load before it.
        QCOMPARE(detail.error(), QString());
        QVERIFY(detail.pending());
        QVERIFY(!detail.showMethods());
        QCOMPARE(detail.payableText(), QStringLiteral("¥0.00"));
        // The plan in this answer has a name but no price for the order's period, so the row is
        // left out rather than shown as zero.
        QCOMPARE(rowValue(detail.orderRows(), QStringLiteral("Plan price")), QStringLiteral("<none>"));
        detail.copyTradeNo();
    }

    // ---- Deposit ---------------------------------------------------------------------------

    void depositLimitsNeverReachThePanel_data()
    {
        // Amounts are typed in whole yuan, with 1 and 1000 as the limits. An empty field and
        // "0000" both count as zero and fall below the smallest amount.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty") << ""
                               << "The smallest top-up is ¥1";
        QTest::newRow("zero") << "0000"
                              << "The smallest top-up is ¥1";
        QTest::newRow("above") << "1001"
                               << "The largest top-up is ¥1000";
    }
    void depositLimitsNeverReachThePanel()
    {
        QFETCH(QString, amount);
        QFETCH(QString, toast);
        useScripted();
        DepositSheetState sheet(m_access);
        Toasts toasts(sheet);
        sheet.setAmountText(amount);
        sheet.submitOrder();
        // Read without waiting: the check is made inside submitOrder(), before anything is sent.
        QCOMPARE(toasts.last(), toast);
        QVERIFY(!sheet.submitting());
        // A request sent anyway would open a connection to the loopback server within a few
        // milliseconds; a fifth of a second without one shows none went out.
        QVERIFY(!QTest::qWaitFor([&] { return m_scripted->connectionCount() > 0; }, 200));
        QVERIFY(m_scripted->requests().isEmpty());
    }

    void depositOrderWithBonusIsPaid()
    {
        useMock(m_xboard, QStringLiteral("demo"));
        const qsizetype logMark = LogBuffer::instance().entries().size();
        DepositSheetState sheet(m_access);
        sheet.choosePreset(100);
        // A preset fills the same field that the user can type in, in yuan.
        QCOMPARE(sheet.amountText(), QStringLiteral("100"));
        // The demo account has one unpaid order, so a deposit raises the same question as a plan
        // purchase.
        placeOrder(sheet, 1);
        const OrderAmounts detail = sheet.detail();
        // ¥100 is 10000 fen. The bonus of 1000 raises the credit to 11000, not the amount to pay.
        QCOMPARE(detail.totalAmount, 10000);
        QCOMPARE(detail.bounus, 1000);
        QCOMPARE(detail.getAmount, 11000);
        sheet.selectMethod(3);
        // 2.5 % of 10000 is 250 fen, plus the fixed 100. The fee is taken on the amount paid,
        // without the bonus.
        QCOMPARE(sheet.fee(), 350);
        QCOMPARE(sheet.amountDue(), 10350);

        QSignalSpy paid(&sheet, &OrderSheetState::paid);
        sheet.pay();
        QVERIFY(paid.wait(5000));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().endsWith(QStringLiteral("/__mock/pay/") + sheet.tradeNo()));
        // The deposit placement does not list the methods in the log.
        QVERIFY(!logged(QStringLiteral("Fetched payment methods: "), logMark));
    }

    // ---- Gift cards ------------------------------------------------------------------------

    void giftCards_data()
    {
        QTest::addColumn<bool>("xboard");
        // The two lists run in parallel: each code has its expected message at the same position
        // in the other list.
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("toasts");
        // clang-format off
        QTest::newRow("legacy") << false << QStringList{"GIFT-BALANCE", " GIFT-BALANCE ", "GIFT-EXPIRED", "NOPE", "GIFT-DAYS"}
            << QStringList{"Redeemed: ¥10.50 added to your balance", "You have already used this gift card",
                           "This gift card has expired", "This gift card doesn't exist", "Redeemed: your plan is extended by 30 days"};
        // The codes are redeemed one after another on the same panel without a reset, so what one
        // does to the account holds for the next.
        QTest::newRow("xboard") << true << QStringList{"GIFT-PLAN", "GIFT-LATER", "GIFT-LIMIT", "GIFT-RESET"}
            << QStringList{"Redeemed: plan activated (30 days)", "This gift card can't be used yet",
                           "This gift card has been used up", "Redeemed: traffic reset"};
        // clang-format on
    }
    void giftCards()
    {
        QFETCH(bool, xboard);
        QFETCH(QStringList, codes);
        QFETCH(QStringList, toasts);
        useMock(xboard ? m_xboard : m_v2board, QStringLiteral("demo"));
        QStringList shown;
        int redeemedCount = 0;
        // One sheet per code: a successful sheet closes.
        for (const QString &code : codes) {
            RedeemSheetState sheet(m_access);
            // Tells the sheet which dialect to use, so it has to match the panel chosen above.
            sheet.setXboard(xboard);
            Toasts seen(sheet);
            QSignalSpy redeemed(&sheet, &RedeemSheetState::redeemed);
            sheet.setCode(code);
            sheet.submit();
            QVERIFY(sheet.submitting());
            // Every outcome ends in a message, success or refusal, so one wait serves both.
            QVERIFY(seen.spy.wait(5000));
            shown << seen.last();
            // Read as soon as the message has arrived, so redeemed must have been emitted by then.
            redeemedCount += redeemed.size();
            // A refused code leaves the sheet usable for another try.
            QCOMPARE(sheet.submitting(), redeemed.isEmpty() ? false : true);
        }
        QCOMPARE(shown, toasts);
        // Two codes succeed in each row: GIFT-BALANCE and GIFT-DAYS in the first, GIFT-PLAN and
        // GIFT-RESET in the second. The repeated GIFT-BALANCE, sent with blanks around it, is
        // recognised as already used.
        QCOMPARE(redeemedCount, 2);
    }

    void emptyGiftCodeIsRefusedHere()
    {
        useScripted();
        RedeemSheetState sheet(m_access);
        Toasts toasts(sheet);
        sheet.setCode(QStringLiteral("   "));
        sheet.submit();
        // The code is blank once trimmed, so the sheet answers at once with its own message and
        // does not enter the submitting state.
        QCOMPARE(toasts.last(), QStringLiteral("Please enter a gift card code"));
        QVERIFY(!sheet.submitting());
        QVERIFY(m_scripted->requests().isEmpty());
    }
};

// With the GUI module linked this creates a GUI application, so a machine without a display needs
// a platform such as offscreen.
QTEST_MAIN(TestBillingFlow)
#include "tst_billing_flow.moc"
