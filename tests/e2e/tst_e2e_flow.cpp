// A new user's whole way through the real window, against the mock panel in the dialect of
// this build's configuration: registration with an e-mail code, a plan bought with a coupon
// and paid, the core started, a node switched, the system proxy on and carrying a request, a
// support ticket answered by staff, the log copied, log-out, and signing in again.
// The steps build on each other and run in order.

#include "app/application.h"
#include "app/desktop_window.h"
#include "app/hidden_window_release.h"
#include "app/startup_app.h"
#include "base/preferences.h"
#include "config/build_config.h"
#include "e2e/e2e_driver.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/settings/routing_rules_state.h"
#include "screens/dash/support/ticket_detail_state.h"
#include "services/external_address.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/session.h"
#include "services/singbox/singbox_service.h"
#include "support/local_http_server.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

#include <zlib.h>

// Drives the application's window through a single test object whose private slots run in the
// order they are declared, so account, plan, core, proxy and language pass from one slot to the
// next and a slot can be neither moved nor run alone. The slots act on QML items through
// E2eDriver. They then compare what the window shows, what the application's state objects hold
// and what the mock panel answers when asked directly. Shared fields carry the dialect, the
// account's e-mail and the addresses the client tried to open.
Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;
using namespace corvana::test;

namespace {

// Registration, the later sign-in and the test's own panel tokens all use this value. logCopied
// also searches the log for it, so it must stay a text that would not turn up there for another
// reason.
const QString kPassword = QStringLiteral("e2e-Passw0rd");
// The mock panel has to know this code, since buyPlanWithCoupon expects its discount both in the
// sheet and in the stored order.
const QString kCoupon = QStringLiteral("WELCOME10");

// The log as copied: Base64 of a gzip stream, opened the way a support desk opens it.
QString unpackLog(const QString &copied)
{
    // Called without a strict option, fromBase64 skips characters outside the alphabet, so a wrong
    // text is not refused here but fails later in inflate. The array must live until the loop
    // ends, because the stream reads straight from its memory.
    const QByteArray packed = QByteArray::fromBase64(copied.toLatin1());
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer. A bare zlib or raw
    // deflate stream then ends in a data error and gives an empty result.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return QString();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = uInt(packed.size());
    QByteArray text;
    char buffer[16384];
    int status = Z_OK;
    // The whole input is handed over once and only the output buffer is renewed. A text of 40000
    // bytes takes three passes of 16384, 16384 and 7232 bytes. A truncated stream also ends the
    // loop: with no input left and no progress possible, inflate returns Z_BUF_ERROR.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left over, so the difference is what this pass wrote: 16384 less
        // 9152 left gives 7232 bytes. The buffer is not zero-terminated, hence the explicit
        // length.
        text.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Z_STREAM_END comes only after the checksum and length in the gzip trailer have matched. Text
    // from a broken or cut stream is dropped rather than returned in part, so the caller's search
    // for log lines fails.
    return status == Z_STREAM_END ? QString::fromUtf8(text) : QString();
}

} // namespace

// The fields hold what outlives a slot. initTestCase must fill the dialect and the e-mail first,
// because the account, the panel requests and the expectations that differ by dialect depend on
// them.
class TestEndToEndFlow : public QObject
{
    Q_OBJECT

    E2eDriver m_driver;
    // The web server at the far end of the proxy. Its record of the last request shows that a
    // request really arrived there, which the status seen by the sender alone would not.
    LocalHttpServer m_origin;
    QString m_dialect;
    QString m_email;
    // Filled by the opener set in initTestCase. buyPlanWithCoupon expects exactly one entry, so a
    // step before it that opens an address would break that count.
    QList<QUrl> m_opened;
    QString m_tradeNo;

    SingboxService &service() { return m_driver.context().singboxService(); }
    // Asked for afresh at each use instead of being kept. Waits that may run before the page's
    // state exists test it for null first, as in "home() && home()->hasPlan()".
    HomePageState *home() { return m_driver.context().dashboard().home(); }
    // The language the last exit-location lookup asked the mock panel's geolocation stand-in for.
    QString lookupLanguage()
    {
        // When no lookup has been recorded, the missing keys fall through as empty objects to an
        // empty string, so a QTRY_COMPARE on this method simply keeps trying.
        return m_driver.mock("GET", QStringLiteral("/__mock/last-request?path=json/"))
            .json()
            .object()
            .value(QStringLiteral("query"))
            .toObject()
            .value(QStringLiteral("lang"))
            .toString();
    }
    StartupApp::ScreenState screen() { return m_driver.context().startup().screenState(); }

    // Asks the panel as the same account but with a token of the test's own, so the answer does
    // not pass through the client. The status is not checked: a refused call gives an object
    // without "data", and callers see their default values. It works from registration until the
    // last slot changes the password and ends the account's sessions.
    QJsonObject panelGet(const QString &path)
    {
        const QString token = m_driver.panelToken(m_email, kPassword);
        const MockAnswer answer = m_driver.mock("GET", QStringLiteral("/api/v1/") + path, QByteArray(), token);
        return answer.json().object();
    }

private slots:
    void initTestCase()
    {
        // Only the exact value "V2Board" selects that dialect. Any other value, and a missing key
        // too, runs the test as xboard.
        m_dialect = config().value(QStringLiteral("backend_type"), QString()) == QLatin1String("V2Board")
            ? QStringLiteral("v2board")
            : QStringLiteral("xboard");
        m_email = QStringLiteral("e2e-%1@corvana.test").arg(m_dialect);
        // This comes before all other work because the slots reach the application's context, the
        // keychain and the mock panel through the started driver.
        QVERIFY2(m_driver.start(m_dialect), qPrintable(m_driver.lastFailure));
        QVERIFY(m_origin.start());
        m_origin.respond(QStringLiteral("/hello"), 200, "hello through the core", "text/plain");
        // Addresses are recorded instead of being handed to a browser, and returning true reports
        // them as opened. The lambda captures this object, so it has to be taken out again before
        // the object goes away.
        setExternalAddressOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void cleanupTestCase()
    {
        // Drops the lambda that points at this object while the application can still be told so,
        // before the driver stops.
        setExternalAddressOpener({});
        m_driver.stop();
    }

    void registerWithEmailCode()
    {
        // The run has to begin without a saved session, otherwise there would be no sign-in page
        // to register from.
        QCOMPARE(screen(), StartupApp::Unauth);
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("registerLink"), m_driver.signInPage())),
            qPrintable(m_driver.lastFailure));
        // The page can be absent for a moment while one form replaces the other. Waiting for a
        // page with another name keeps the fields below from being looked up in the old sign-in
        // form.
        QTRY_VERIFY(m_driver.signInPage() && m_driver.signInPage()->objectName() != QLatin1String("loginScreen"));
        QQuickItem *form = m_driver.signInPage();
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("addressField"), form), m_email));
        QVERIFY2(
            m_driver.click(m_driver.find(QStringLiteral("sendCodeButton"), form)), qPrintable(m_driver.lastFailure));
        QString code;
        // The assignment sits inside the condition, so each retry asks the mock panel again and
        // the value that ends the wait stays in code.
        QTRY_VERIFY_WITH_TIMEOUT(!(code = m_driver.mock("GET", QStringLiteral("/__mock/email-code?email=") + m_email)
                                              .json()[QStringLiteral("code")]
                                              .toString())
                                      .isEmpty(),
            5000);
        QVERIFY2(!code.isEmpty(), "the panel sent no code");
        // The button counts down once the code went out.
        QTRY_VERIFY(!m_driver.find(QStringLiteral("sendCodeButton"), form)->isEnabled());
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("codeField"), form), code));
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("newPasswordField"), form), kPassword));
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("confirmPasswordField"), form), kPassword));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("mainButton"), form)), qPrintable(m_driver.lastFailure));

        // Registration signs the new account in: the dashboard without a plan, no core.
        QTRY_COMPARE_WITH_TIMEOUT(screen(), StartupApp::Auth, 10000);
        QVERIFY2(m_driver.find(QStringLiteral("buyNowButton"), nullptr, 10000), qPrintable(m_driver.lastFailure));
        QVERIFY(!service().running());
        // Presence and content are checked apart, because an entry holding an empty string would
        // pass the first test. logOut later expects this same entry to be gone.
        QVERIFY(m_driver.keychain().entry.has_value());
        QVERIFY(!m_driver.keychain().entry->isEmpty());
    }

    void buyPlanWithCoupon()
    {
        // Tabs are chosen by index: 0 is home, 1 is the shop, and 2 is the page with the ticket,
        // order, language, log and log-out rows.
        QVERIFY2(m_driver.selectTab(1), qPrintable(m_driver.lastFailure));
        QQuickItem *offer = m_driver.find(QStringLiteral("offerButton"), nullptr, 10000);
        QVERIFY2(offer, qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(offer), qPrintable(m_driver.lastFailure));

        QQuickItem *planStep = m_driver.find(QStringLiteral("planStep"));
        QVERIFY2(planStep, qPrintable(m_driver.lastFailure));
        // The expected total and the stored order both belong to the monthly period, so it is
        // chosen before the coupon is verified.
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("periodChip_month_price"), planStep)),
            qPrintable(m_driver.lastFailure));
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("couponField"), planStep), kCoupon));
        QVERIFY2(
            m_driver.click(m_driver.find(QStringLiteral("verifyButton"), planStep)), qPrintable(m_driver.lastFailure));
        QQuickItem *total = m_driver.find(QStringLiteral("totalRow"), planStep);
        QVERIFY(total);
        QTRY_COMPARE(QQmlProperty::read(total, QStringLiteral("value")).toString(), QStringLiteral("¥13.50"));
        // Accepted: no refusal under the field.
        QVERIFY(!m_driver.find(QStringLiteral("couponMessage"), planStep, 0));
        // An order left unpaid earlier (placed on the panel directly): the sheet asks before it
        // cancels it, and declining keeps it and places nothing.
        const QString token = m_driver.panelToken(m_email, kPassword);
        const MockAnswer saved = m_driver.mock("POST", QStringLiteral("/api/v1/user/order/save"),
            QByteArrayLiteral(R"({"plan_id":1,"period":"month_price"})"), token);
        QCOMPARE(saved.status, 200);
        // The answer's "data" is the trade number itself, a plain string that the detail request
        // below takes as its key.
        const QString unpaid = saved.json().object().value(QStringLiteral("data")).toString();
        QVERIFY(!unpaid.isEmpty());
        // Each call asks the panel anew. The default of -1 matters because 0 is the real status of
        // an unpaid order: a failed request would otherwise pass for an order left untouched.
        const auto unpaidStatus = [&] {
            return panelGet(QStringLiteral("user/order/detail?trade_no=") + unpaid)
                .value(QStringLiteral("data"))
                .toObject()
                .value(QStringLiteral("status"))
                .toInt(-1);
        };
        // The button is held below the sheet's scrolling part, outside the step's column.
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("submitOrderButton"))), qPrintable(m_driver.lastFailure));
        QQuickItem *ask = m_driver.find(QStringLiteral("replaceUnpaidConfirm"), nullptr, 10000);
        QVERIFY2(ask, qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("declineButton"), ask)), qPrintable(m_driver.lastFailure));
        // With a timeout of 0 find looks once, so the repeating is left to QTRY_VERIFY. The same
        // form serves the checks that an item is absent.
        QTRY_VERIFY(!m_driver.find(QStringLiteral("replaceUnpaidConfirm"), nullptr, 0));
        QVERIFY(!m_driver.find(QStringLiteral("orderStep"), nullptr, 0));
        // Status 0 shows that declining left the earlier order unpaid, and a list of one entry
        // shows that no second order was placed beside it.
        QCOMPARE(unpaidStatus(), 0);
        QCOMPARE(panelGet(QStringLiteral("user/order/fetch")).value(QStringLiteral("data")).toArray().size(), 1);

        // The same order is submitted a second time, now accepting the question, so both answers
        // are tried against the same unpaid order.
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("submitOrderButton"))), qPrintable(m_driver.lastFailure));
        ask = m_driver.find(QStringLiteral("replaceUnpaidConfirm"), nullptr, 10000);
        QVERIFY2(ask, qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("confirmButton"), ask)), qPrintable(m_driver.lastFailure));

        QQuickItem *orderStep = m_driver.find(QStringLiteral("orderStep"), nullptr, 10000);
        // The failure text adds the toasts and the account's orders as the panel sees them, which
        // tells a refusal by the panel from a sheet that did not move on.
        QVERIFY2(orderStep,
            qPrintable(m_driver.lastFailure + QStringLiteral("; toasts: ") + m_driver.toasts().join(QLatin1Char('|'))
                + QString::fromUtf8(
                    QJsonDocument(panelGet(QStringLiteral("user/order/fetch"))).toJson(QJsonDocument::Compact))));
        // The earlier order now has status 2, cancelled on the panel and not merely replaced in
        // the window.
        QCOMPARE(unpaidStatus(), 2);
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("methodTile1"), orderStep, 10000)),
            qPrintable(m_driver.lastFailure));
        // The pay button sits below the sheet's scrolling part, in the window whatever the
        // order step holds.
        QQuickItem *pay = m_driver.find(QStringLiteral("payButton"));
        QVERIFY2(pay, qPrintable(m_driver.lastFailure));
        QVERIFY(!orderStep->isAncestorOf(pay));
        // The button's lower edge is mapped into window coordinates. In a window 720 high, a
        // button 40 high that starts at 700 would end at 740 and fail, although its top is
        // visible.
        QVERIFY(pay->mapToScene(QPointF(0, pay->height())).y() <= m_driver.window()->height());
        QVERIFY2(m_driver.click(pay), qPrintable(m_driver.lastFailure));
        // The address arrives through the opener from initTestCase, after the client has asked for
        // the payment, so the count is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 10000);

        // The payment page the client opened, paid the way its button does.
        const QUrl page = m_opened.first();
        QVERIFY2(page.path().startsWith(QStringLiteral("/__mock/pay/")), qPrintable(page.toString()));
        // The last part of the path is the trade number: a path ending in "/pay/ABC" gives "ABC".
        // Posting to the same path marks that order as paid.
        m_tradeNo = page.path().section(QLatin1Char('/'), -1);
        QCOMPARE(m_driver.mock("POST", page.path()).status, 200);

        const QJsonObject order = panelGet(QStringLiteral("user/order/detail?trade_no=") + m_tradeNo)
                                      .value(QStringLiteral("data"))
                                      .toObject();
        // Status 3 is the paid and completed order, as against 0 for unpaid and 2 for cancelled
        // above.
        QCOMPARE(order.value(QStringLiteral("status")).toInt(), 3);
        QCOMPARE(order.value(QStringLiteral("plan_id")).toInt(), 1);
        QCOMPARE(order.value(QStringLiteral("period")).toString(), QStringLiteral("month_price"));
        // Amounts are in hundredths: 1350 is the ¥13.50 shown in the sheet, and together with the
        // discount of 150 it makes the full monthly price of 1500.
        QCOMPARE(order.value(QStringLiteral("total_amount")).toInt(), 1350);
        QCOMPARE(order.value(QStringLiteral("discount_amount")).toInt(), 150);
    }

    void coreStartsAfterPurchase()
    {
        // Only the downloads after the purchase count below.
        m_driver.mock("DELETE", QStringLiteral("/__mock/last-request"));
        QVERIFY2(m_driver.selectTab(0), qPrintable(m_driver.lastFailure));
        // The test posted the payment to the mock panel itself, so this button is the user's word
        // to the client that a plan is there now.
        QVERIFY2(
            m_driver.click(m_driver.find(QStringLiteral("alreadyPurchasedButton"))), qPrintable(m_driver.lastFailure));
        // The waits follow the order in which things become ready: the plan, the core, the page's
        // view of the core, then the nodes. More than two nodes are required because switchNode
        // picks the entry at index 2.
        QTRY_VERIFY_WITH_TIMEOUT(home() && home()->hasPlan(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(service().running(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(home()->coreRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(home()->groupNodes().size() > 2, 10000);
        // Starting the core must leave the desktop's proxy alone. systemProxyCarriesRequests
        // relies on this, since its click on the button is meant to turn the proxy on.
        QVERIFY(!m_driver.proxy().on());

        // XBoard's own list names no addresses, so the nodes come from the subscription link,
        // with the build's "?flag=" joined to the link's query; V2Board's list is used as is.
        // Seen on a reload with the plan in place (the purchase itself may have caught the
        // panel's list before the plan was active, and fallen back, as it should).
        QCOMPARE(m_driver.mock("DELETE", QStringLiteral("/__mock/last-request")).status, 200);
        home()->reload();
        // Checked directly after reload(), without a retry. If the flag were not set by then, the
        // wait below could pass before the loading had begun and the request records would be read
        // too early.
        QVERIFY(home()->refreshing());
        QTRY_VERIFY_WITH_TIMEOUT(!home()->refreshing(), 15000);
        QCOMPARE(m_driver.mock("GET", QStringLiteral("/__mock/last-request?path=user/server/fetch")).status, 200);
        // The mock's records were cleared just before the reload, so an answer of 404 here means
        // that this reload did not download the subscription link.
        const MockAnswer downloadAnswer
            = m_driver.mock("GET", QStringLiteral("/__mock/last-request?path=client/subscribe"));
        const QJsonObject download = downloadAnswer.json().object();
        if (m_dialect == QLatin1String("xboard")) {
            const QJsonObject query = download.value(QStringLiteral("query")).toObject();
            // The link already carries a query, so the flag has to be joined with "&". With a
            // second "?", as in "token=abc?flag=x", the query would hold no flag and the token
            // would read "abc?flag=x", so both checks would fail.
            QVERIFY2(query.contains(QStringLiteral("flag")), qPrintable(QJsonDocument(download).toJson()));
            QCOMPARE(query.value(QStringLiteral("token")).toString(),
                panelGet(QStringLiteral("user/getSubscribe"))
                    .value(QStringLiteral("data"))
                    .toObject()
                    .value(QStringLiteral("token"))
                    .toString());
        } else {
            QVERIFY2(downloadAnswer.status == 404, qPrintable(QJsonDocument(download).toJson()));
        }
        // The exit location came from the local stand-in of the geolocation service.
        QTRY_COMPARE_WITH_TIMEOUT(m_driver.mock("GET", QStringLiteral("/__mock/last-request?path=json/"))
                                      .json()
                                      .object()
                                      .value(QStringLiteral("method"))
                                      .toString(),
            QStringLiteral("GET"), 10000);
    }

    void switchNode()
    {
        QVERIFY(home() && home()->groupNodes().size() > 2);
        const QString target = home()->groupNodes().at(2);
        // The target must differ from the current node, or the wait after the click would pass
        // without any switch having happened.
        QVERIFY(home()->selectedNode() != target);
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("nodeSelector"))), qPrintable(m_driver.lastFailure));
        QQuickItem *list = m_driver.find(QStringLiteral("nodeList"));
        QVERIFY2(list, qPrintable(m_driver.lastFailure));
        // The row is found by its label and only inside the list, since the same node name may
        // also stand elsewhere in the window.
        QVERIFY2(m_driver.click(m_driver.findWith("label", target, list)), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE_WITH_TIMEOUT(home()->selectedNode(), target, 5000);
        // The sheet stays for another choice; the user taps beside it to dismiss it.
        QTest::mouseClick(
            m_driver.window(), Qt::LeftButton, Qt::NoModifier, QPoint(m_driver.window()->width() / 2, 20));
        QTRY_VERIFY(!m_driver.find(QStringLiteral("nodeList"), nullptr, 0));
        QTRY_COMPARE(
            QQmlProperty::read(m_driver.find(QStringLiteral("selectorValue")), QStringLiteral("text")).toString(),
            target);
    }

    void systemProxyCarriesRequests()
    {
        QVERIFY(home());
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("systemProxyButton"))), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY_WITH_TIMEOUT(m_driver.proxy().on(), 5000);
        QTRY_VERIFY(home()->systemProxyOn());
        // The port is read from the running service and not assumed, and the desktop's setting has
        // to name exactly this port.
        const int port = service().mixedPort();
        QCOMPARE(m_driver.proxy().target(), QStringLiteral("127.0.0.1:%1").arg(port));

        QByteArray body;
        // The test sends this request to the core's port itself. It is the comparison with
        // target() above that ties the result to the desktop's proxy setting.
        QCOMPARE(getThroughProxy(m_origin.url(QStringLiteral("/hello")), port, &body), 200);
        QCOMPARE(body, QByteArray("hello through the core"));
        QCOMPARE(m_origin.lastRequest().path, QStringLiteral("/hello"));
    }

    void hiddenInTheTrayKeepsTheConnection()
    {
        QVERIFY(home() && home()->systemProxyOn());
        const QString node = home()->selectedNode();
        const int port = service().mixedPort();
        // The spy is attached before the window is hidden, so it is already connected when the
        // release comes.
        QSignalSpy released(m_driver.context().hiddenWindowRelease(), &HiddenWindowRelease::resourcesReleased);
        m_driver.context().desktopWindow().hide();
        // wait() succeeds on a signal emitted while it is waiting. The step therefore depends on
        // the release coming later from the event loop and not from within hide().
        QVERIFY(released.wait(10'000));
        // The page is gone; the core, its node and the system proxy are not.
        QVERIFY(!m_driver.find(QStringLiteral("selectorValue"), nullptr, 0));
        QVERIFY(service().running());
        QCOMPARE(home()->selectedNode(), node);
        QVERIFY(m_driver.proxy().on());
        QByteArray body;
        QCOMPARE(getThroughProxy(m_origin.url(QStringLiteral("/hello")), port, &body), 200);
        QCOMPARE(body, QByteArray("hello through the core"));

        m_driver.context().desktopWindow().showAndRaise();
        // While the page is being built again find may return null. QQmlProperty::read then gives
        // an invalid value and so an empty text, and the comparison is tried again.
        QTRY_COMPARE(
            QQmlProperty::read(m_driver.find(QStringLiteral("selectorValue")), QStringLiteral("text")).toString(),
            node);
        QVERIFY(home()->coreRunning());
        // The desktop's proxy still names the port it was given before, so a core that came back
        // on another port would cut off the programs using it.
        QCOMPARE(service().mixedPort(), port);
        QVERIFY(m_driver.proxy().on());
    }

    void ticketAnsweredByStaff()
    {
        QVERIFY2(m_driver.selectTab(2), qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("ticketRow"))), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE(m_driver.topPage()->objectName(), QStringLiteral("ticketPage"));
        QQuickItem *page = m_driver.topPage();
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("addButton"), page)), qPrintable(m_driver.lastFailure));
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("subjectField")), QStringLiteral("Slow in the evening")));
        QVERIFY(m_driver.type(
            m_driver.find(QStringLiteral("contentField")), QStringLiteral("Pages load slowly after 8 pm.")));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("submitButton"))), qPrintable(m_driver.lastFailure));

        // The account is new, so the first ticket in the panel's list is the one just sent.
        const QJsonArray tickets
            = panelGet(QStringLiteral("user/ticket/fetch")).value(QStringLiteral("data")).toArray();
        QVERIFY(!tickets.isEmpty());
        QCOMPARE(tickets.first().toObject().value(QStringLiteral("subject")).toString(),
            QStringLiteral("Slow in the evening"));
        const int id = tickets.first().toObject().value(QStringLiteral("id")).toInt();
        // The row's object name is built from the panel's id, so a ticket with id 7 is looked up
        // as "ticket7".
        QQuickItem *row = m_driver.find(QStringLiteral("ticket%1").arg(id), page, 10000);
        QVERIFY2(row, qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(row), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE(m_driver.topPage()->objectName(), QStringLiteral("ticketDetailPage"));
        QQuickItem *detail = m_driver.topPage();
        QVERIFY2(m_driver.find(QStringLiteral("myMessage"), detail, 10000), qPrintable(m_driver.lastFailure));
        // No staff message may be there yet, otherwise finding one below would not show that
        // polling brought the answer in.
        QVERIFY(!m_driver.find(QStringLiteral("staffMessage"), detail, 0));

        // The page polls while it is open; the poll is shortened as the state allows.
        auto *state = detail->findChild<TicketDetailState *>();
        QVERIFY(state);
        // At 200 ms about fifty polls fit into the ten seconds that the step waits for the answer.
        state->setPollIntervalMs(200);
        QCOMPARE(m_driver
                     .mock("POST", QStringLiteral("/__mock/tickets/%1/reply").arg(id),
                         R"({"message":"We moved you to a faster line."})")
                     .status,
            200);
        QQuickItem *answer = m_driver.find(QStringLiteral("staffMessage"), detail, 10000);
        QVERIFY2(answer, qPrintable(m_driver.lastFailure));
        QCOMPARE(answer->property("modelData").value<TicketMessageRow>().text,
            QStringLiteral("We moved you to a faster line."));
        // Two steps back, from the ticket to the ticket list and from there to the tab. logCopied
        // clicks its row on that tab without choosing the tab again.
        QVERIFY(m_driver.back());
        QVERIFY(m_driver.back());
    }

    void logCopied()
    {
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("debugLogRow"))), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE(m_driver.topPage()->objectName(), QStringLiteral("logPage"));
        // Emptied first, so the text waited for below can only have come from the copy button.
        QGuiApplication::clipboard()->clear();
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("copyButton"), m_driver.topPage())),
            qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty());
        const QString copied = unpackLog(QGuiApplication::clipboard()->text());
        // The session's own lines: the core service's and the node acquisition's.
        QVERIFY2(copied.contains(QStringLiteral("[SingboxService]")) && copied.contains(QStringLiteral("[节点获取]")),
            qPrintable(copied.left(400)));
        // What a user pastes into a support chat holds none of the account's secrets.
        const QString token = *m_driver.keychain().entry;
        // The last part after a space drops a scheme word: "Bearer abc" is searched for as "abc",
        // and a value without a space is used whole. A log line with the bare token is thus caught
        // as well.
        QVERIFY(!copied.contains(token.section(QLatin1Char(' '), -1)));
        QVERIFY(!copied.contains(kPassword));
        QVERIFY(m_driver.back());
    }

    // The language page is left both ways: by choosing a language and by its back arrow.
    void languageChosenAndLeft()
    {
        QVERIFY(m_driver.selectTab(2));
        // Kept so that the later comparisons can show a return to this very page, not just to one
        // of the same kind.
        QQuickItem *const tabs = m_driver.topPage();
        QVERIFY(tabs);
        // Returns a bool because the QVERIFY macros leave only the function they stand in. Inside
        // a lambda they would not end the test, so each caller checks the result itself.
        auto openLanguages = [this] {
            if (!m_driver.click(m_driver.find(QStringLiteral("languageRow"))))
                return false;
            return QTest::qWaitFor(
                [this] { return m_driver.topPage()->objectName() == QLatin1String("languagePage"); }, 5000);
        };
        QVERIFY2(openLanguages(), qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("language_ja"), m_driver.topPage())),
            qPrintable(m_driver.lastFailure));
        QTRY_COMPARE(m_driver.context().localization().locale(), QStringLiteral("ja"));
        QTRY_COMPARE(m_driver.topPage(), tabs);
        // The exit location is asked again, its names now in Japanese.
        QTRY_COMPARE(lookupLanguage(), QStringLiteral("ja"));
        QTRY_COMPARE(home()->location().city, QStringLiteral("東京"));

        QVERIFY2(openLanguages(), qPrintable(m_driver.lastFailure));
        // Leaving by the arrow must not touch the choice, so the locale is still "ja" afterwards.
        QVERIFY2(m_driver.back(), qPrintable(m_driver.lastFailure));
        QCOMPARE(m_driver.topPage(), tabs);
        QCOMPARE(m_driver.context().localization().locale(), QStringLiteral("ja"));

        // English is also what later steps need: they compare the rule's text "Domain ·
        // example.com, example.org" and the message shown when the session ends.
        QVERIFY2(openLanguages(), qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("language_en"), m_driver.topPage())),
            qPrintable(m_driver.lastFailure));
        QTRY_COMPARE(m_driver.context().localization().locale(), QStringLiteral("en"));
        QTRY_COMPARE(m_driver.topPage(), tabs);
        QTRY_COMPARE(lookupLanguage(), QStringLiteral("en"));
        QTRY_COMPARE(home()->location().city, QStringLiteral("Tokyo"));
    }

    // A routing rule shows by its note with its kind and values, its switch turns it off, and
    // leaving the page applies the change to the running core.
    void routingRuleListedAndSwitchedOff()
    {
        QVERIFY(m_driver.selectTab(2));
        QQuickItem *const tabs = m_driver.topPage();
        QVERIFY2(m_driver.click(QStringLiteral("advancedRow")), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(m_driver.topPage() != tabs);
        QQuickItem *const advanced = m_driver.topPage();
        QVERIFY2(m_driver.click(QStringLiteral("rulesRow"), advanced), qPrintable(m_driver.lastFailure));
        // The top page can change before its state is set, so the wait covers both: a new page,
        // and a "rules" property that is not null.
        QTRY_VERIFY(m_driver.topPage() != advanced && m_driver.topPage()->property("rules").value<QObject *>());
        QQuickItem *const page = m_driver.topPage();
        auto *rules = qobject_cast<RoutingRulesState *>(page->property("rules").value<QObject *>());
        QVERIFY(rules);
        // The index -1 adds a rule instead of changing an existing one. Values are passed one to a
        // line, and the page shows them joined by commas.
        QVERIFY(rules->saveRule(-1, QStringLiteral("domain"), QStringLiteral("example.com\nexample.org"),
            QStringLiteral("Work sites"), QStringLiteral("direct")));
        QQuickItem *detail = m_driver.find(QStringLiteral("ruleDetail_0"), page);
        QVERIFY2(detail, qPrintable(m_driver.lastFailure));
        QCOMPARE(detail->property("text").toString(), QStringLiteral("Domain · example.com, example.org"));
        QQuickItem *toggle = m_driver.find(QStringLiteral("ruleSwitch_0"), page);
        QVERIFY2(toggle, qPrintable(m_driver.lastFailure));
        QVERIFY(toggle->property("checked").toBool());
        // The click changes the rules and the list is rebuilt, so the old toggle pointer must not
        // be used again until find has fetched the new item.
        QVERIFY2(m_driver.click(toggle), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(!rules->rules().first().enabled);
        // The list is drawn anew from the changed rules.
        toggle = m_driver.find(QStringLiteral("ruleSwitch_0"), page);
        QVERIFY2(toggle, qPrintable(m_driver.lastFailure));
        QVERIFY(!toggle->property("checked").toBool());

        // The rule is removed before the page is left, so the steps that follow run with a core
        // that has no extra routing.
        rules->deleteRule(0);
        QTRY_VERIFY(!m_driver.find(QStringLiteral("ruleSwitch_0"), page, 0));
        QVERIFY2(m_driver.back(), qPrintable(m_driver.lastFailure));
        QCOMPARE(m_driver.topPage(), advanced);
        QVERIFY2(m_driver.back(), qPrintable(m_driver.lastFailure));
        QCOMPARE(m_driver.topPage(), tabs);
    }

    // Cancelling an unpaid order from its page asks first; keeping it leaves it payable.
    void cancelOnTheOrderPageAsksFirst()
    {
        const QString token = m_driver.panelToken(m_email, kPassword);
        const MockAnswer saved = m_driver.mock("POST", QStringLiteral("/api/v1/user/order/save"),
            QByteArrayLiteral(R"({"plan_id":1,"period":"month_price"})"), token);
        QCOMPARE(saved.status, 200);
        const QString tradeNo = saved.json().object().value(QStringLiteral("data")).toString();
        // As in buyPlanWithCoupon, a missing answer gives -1 and cannot be taken for the unpaid
        // status 0.
        const auto status = [&] {
            return panelGet(QStringLiteral("user/order/detail?trade_no=") + tradeNo)
                .value(QStringLiteral("data"))
                .toObject()
                .value(QStringLiteral("status"))
                .toInt(-1);
        };
        QVERIFY2(m_driver.selectTab(2), qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(QStringLiteral("ordersRow")), qPrintable(m_driver.lastFailure));
        // The list also holds the paid and the cancelled order from the purchase, so the card is
        // picked by its trade number.
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("orderCard_") + tradeNo, nullptr, 10000)),
            qPrintable(m_driver.lastFailure));
        QQuickItem *cancel = m_driver.find(QStringLiteral("cancelOrderButton"), nullptr, 10000);
        QVERIFY2(cancel, qPrintable(m_driver.lastFailure));

        QVERIFY2(m_driver.click(cancel), qPrintable(m_driver.lastFailure));
        QQuickItem *ask = m_driver.find(QStringLiteral("cancelOrderConfirm"));
        QVERIFY2(ask, qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("declineButton"), ask)), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(!m_driver.find(QStringLiteral("cancelOrderConfirm"), nullptr, 0));
        QCOMPARE(status(), 0);

        // The button found earlier is clicked again, which works because declining leaves the
        // order page in place.
        QVERIFY2(m_driver.click(cancel), qPrintable(m_driver.lastFailure));
        ask = m_driver.find(QStringLiteral("cancelOrderConfirm"));
        QVERIFY2(ask, qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("confirmButton"), ask)), qPrintable(m_driver.lastFailure));
        // The cancellation is the client's own request to the panel, so the status is asked for
        // repeatedly until it turns from 0 to 2.
        QTRY_COMPARE_WITH_TIMEOUT(status(), 2, 5000);
        // The detail page closes itself; the order list goes back to the dashboard.
        QTRY_VERIFY(!m_driver.find(QStringLiteral("cancelOrderButton"), nullptr, 0));
        QVERIFY2(m_driver.back(), qPrintable(m_driver.lastFailure));
    }

    void logOut()
    {
        QVERIFY(service().running());
        // Read while the core is still running. After log-out it serves to show that a request to
        // this port gets status 0 where it got 200 before.
        const int port = service().mixedPort();
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("logoutRow"))), qPrintable(m_driver.lastFailure));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("confirmLogout"))), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE_WITH_TIMEOUT(screen(), StartupApp::Unauth, 10000);
        // The question closes with the dashboard; it never stays over the sign-in screen.
        QTRY_VERIFY(!m_driver.find(QStringLiteral("confirmLogout"), nullptr, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!service().running(), 10000);
        // The proxy has been on since systemProxyCarriesRequests, so log-out itself has to turn it
        // off. Left on, it would send the desktop's traffic to a port without a core.
        QVERIFY(!m_driver.proxy().on());
        // The token must be gone from the keychain, from the session in memory and from the stored
        // settings. Any one of them left behind would keep the account's access after log-out.
        QVERIFY(!m_driver.keychain().entry.has_value());
        QVERIFY(!m_driver.context().panel().session().heldToken().has_value());
        QVERIFY(!Preferences::instance().settings().contains(QStringLiteral("auth_token")));
        // Nothing answers on the core's port any more.
        QCOMPARE(getThroughProxy(m_origin.url(QStringLiteral("/hello")), port), 0);
    }

    void signInAgain()
    {
        QQuickItem *form = m_driver.signInPage();
        QVERIFY(form);
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("emailField"), form), m_email));
        QVERIFY(m_driver.type(m_driver.find(QStringLiteral("passwordField"), form), kPassword));
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("mainButton"), form)), qPrintable(m_driver.lastFailure));
        QTRY_COMPARE_WITH_TIMEOUT(screen(), StartupApp::Auth, 10000);
        // Nothing is clicked to start the core this time: the account already has its plan, so
        // signing in is enough.
        QTRY_VERIFY_WITH_TIMEOUT(service().running(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(home() && home()->coreRunning(), 5000);
        QVERIFY(m_driver.keychain().entry.has_value());
        QVERIFY2(m_driver.find(QStringLiteral("planName")), qPrintable(m_driver.lastFailure));
    }

    // The panel ends the session (here: a password change elsewhere ends every session of
    // the account). The next user call the client makes is refused "not signed in", in the
    // panel's own words and status, and the client signs out once: core stopped, desktop
    // proxy given back, token removed, the sign-in screen with a translated word.
    void sessionEndedByThePanelSignsOut()
    {
        // Log-out left the proxy off, so this click turns it on and gives the forced sign-out
        // below something to undo.
        QVERIFY2(m_driver.click(m_driver.find(QStringLiteral("systemProxyButton"))), qPrintable(m_driver.lastFailure));
        QTRY_VERIFY(m_driver.proxy().on());
        // A second session of the same account plays the other device, and the password is changed
        // through it rather than through the client.
        const QString other = m_driver.panelToken(m_email, kPassword);
        QVERIFY(!other.isEmpty());
        // From here on the shared password no longer fits the account, so a step that signs in or
        // asks the panel cannot follow this one.
        const QJsonObject change{{QStringLiteral("old_password"), kPassword},
            {QStringLiteral("new_password"), QStringLiteral("another-pass-2")}};
        QCOMPARE(m_driver
                     .mock("POST", QStringLiteral("/api/v1/user/changePassword"),
                         QJsonDocument(change).toJson(QJsonDocument::Compact), other)
                     .status,
            200);
        // What the panel now answers the client's token on a user path.
        const MockAnswer refused = m_driver.mock(
            "GET", QStringLiteral("/api/v1/user/getSubscribe"), QByteArray(), *m_driver.keychain().entry);
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json()[QStringLiteral("message")].toString(), QStringLiteral("未登录或登陆已过期"));

        // Cleared so that the count at the end covers only the messages this sign-out produces.
        m_driver.clearToasts();
        // The shop and the home tab both ask the panel; the sign-out runs once all the same.
        QVERIFY(m_driver.selectTab(1));
        QVERIFY(m_driver.selectTab(0));
        QTRY_COMPARE_WITH_TIMEOUT(screen(), StartupApp::Unauth, 10000);
        QVERIFY(m_driver.waitToast(QStringLiteral("Your session has ended. Please sign in again.")));
        QTRY_VERIFY_WITH_TIMEOUT(!service().running(), 10000);
        QVERIFY(!m_driver.proxy().on());
        QVERIFY(!m_driver.keychain().entry.has_value());
        QVERIFY(!m_driver.context().panel().session().heldToken().has_value());
        QVERIFY(m_driver.signInPage());
        // Counted after the core has stopped and the token is gone. Two refused calls that each
        // ran the sign-out would show here as a count of 2.
        QCOMPARE(m_driver.toasts().count(QStringLiteral("Your session has ended. Please sign in again.")), 1);
    }
};

int main(int argc, char *argv[])
{
    return corvana::test::runEndToEnd<TestEndToEndFlow>(argc, argv);
}

#include "tst_e2e_flow.moc"
