/*
 * Drives the page states for orders, traffic and tickets over HTTP and checks what a view would
 * see of them: rows, error text, flags and signals. Tests of panel behaviour talk to a mock panel
 * process, while tests of failures and odd payloads script the answers of a local server. In both
 * cases activate() points the shared panel access at the peer before a state receives it through
 * setPanel(), and a reload or a user action then starts the traffic. Answers arrive through the
 * event loop, so signal spies are set up before the action they watch and results are awaited.
 */
#include "base/app_logger.h"
#include "config/build_config.h"
#include "screens/dash/settings/orders_page_state.h"
#include "screens/dash/support/ticket_detail_state.h"
#include "screens/dash/support/ticket_page_state.h"
#include "screens/dash/support/traffic_log_state.h"
#include "services/panel_access.h"
#include "services/session.h"
#include "services/toast.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/panel_requests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace corvana;
using namespace corvana::test;

namespace {

// One field of every row, read through the row type's properties as the view reads it.
template <typename Row> QStringList column(const QList<Row> &rows, const char *key)
{
    // The row types are read through their meta-object, so `key` must be a declared property.
    // Values go through QVariant, which is why callers compare text: a true flag becomes "true"
    // and the id 3 becomes "3".
    const QMetaProperty field = Row::staticMetaObject.property(Row::staticMetaObject.indexOfProperty(key));
    QStringList out;
    for (const Row &row : rows)
        out << field.readOnGadget(&row).toString();
    return out;
}

// Builds a ticket answer whose messages alternate between the user and the staff, starting with
// the user: two messages give m0 (mine) and m1 (not mine). Only the number of messages differs
// between calls, which is what the polling test needs.
QByteArray ticketBody(int messages)
{
    QJsonArray list;
    for (int i = 0; i < messages; ++i)
        list.append(QJsonObject{{"is_me", i % 2 == 0}, {"message", QStringLiteral("m%1").arg(i)}, {"updated_at", 1}});
    const QJsonObject ticket{{"id", 9}, {"subject", "Stuck"}, {"status", 0}, {"message", list}};
    return QJsonDocument(QJsonObject{{"data", ticket}}).toJson(QJsonDocument::Compact);
}

// Whether a log line containing `text` was written after the first `from` entries.
bool loggedSince(const QString &text, qsizetype from)
{
    // Works on a copy of the buffer, so lines logged later don't affect the search. A `from` at or
    // past the end finds nothing.
    const auto entries = LogBuffer::instance().entries();
    for (qsizetype i = from; i < entries.size(); ++i) {
        if (entries[i].message.contains(text))
            return true;
    }
    return false;
}

// A list page by name, with the property holding its rows.
std::unique_ptr<PanelListPageState> listPage(const QString &name)
{
    if (name == QLatin1String("orders"))
        return std::make_unique<OrdersPageState>();
    if (name == QLatin1String("traffic"))
        return std::make_unique<TrafficLogState>();
    // Every name other than the two above gives the ticket page, so a new page type needs a branch
    // of its own before this line.
    return std::make_unique<TicketPageState>();
}

} // namespace

// The panel access is shared by the tests and pointed at a new peer in each one. States are locals
// that hold a pointer to it, so they end with their test while the access lives on.
class TestSupportStates : public QObject
{
    Q_OBJECT

    LocalizedPrefs m_locale;
    // Null until startMock() runs, and null again before the next test.
    std::unique_ptr<MockPanelProcess> m_panel;
    // The token of the last sign-in, kept so that a test can also query the panel directly. It
    // belongs to the panel started by the same startMock() call.
    QString m_token;
    PanelAccess m_access{std::make_shared<Session>(std::make_shared<MemoryTokenStore>())};

    // Has to run before a state loads, since it decides which server the requests go to and which
    // token they carry.
    void activate(const QString &base, const QString &token)
    {
        ApiClientOptions options;
        // The token is captured by value because the client may call this long after activate()
        // has returned.
        options.authToken = [token]() -> std::optional<QString> { return token; };
        m_access.activate(base, options);
    }

    // A fresh demo panel for each test, since tickets change.
    void startMock()
    {
        m_panel = std::make_unique<MockPanelProcess>();
        QVERIFY(m_panel->start());
        // The sign-in comes before activate(), which copies the token; with the order reversed the
        // client would keep the previous one.
        m_token = signIn(*m_panel, QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345")).token;
        QVERIFY(!m_token.isEmpty());
        activate(m_panel->base(), m_token);
    }

    // Returns with the load over, whether it succeeded or not, so callers check error()
    // themselves. The wait ends as soon as loading() is false and therefore relies on reload()
    // raising the flag before it returns.
    template <typename State> void loadAndWait(State &state)
    {
        state.reload();
        QTRY_VERIFY(!state.loading());
    }

private slots:
    // Qt Test runs this once before the tests, and a failure here keeps them from running at all.
    void initTestCase()
    {
        // The status labels below are read the XBoard way, as the mock's default dialect writes them.
        QCOMPARE(config().value(QStringLiteral("backend_type"), QString()), QStringLiteral("XBoard"));
    }

    // Runs before each test and each data row. Tests with a scripted server thus have no mock
    // panel from an earlier test beside them.
    void init() { m_panel.reset(); }

    void trafficLogFromThePanel()
    {
        startMock();
        TrafficLogState state;
        state.setPanel(&m_access);
        // The page counts as loading before its first answer, so a view can't mistake a log not
        // yet fetched for an empty one.
        QVERIFY(state.loading());
        loadAndWait(state);
        QCOMPARE(state.error(), QString());
        QCOMPARE(column(state.records(), "rate"), (QStringList{"1.00x", "1.50x", "2x", "1x"}));
        // The unit follows the size: the last upload is below one megabyte and is shown in KB,
        // while the first download below reaches GB.
        QCOMPARE(column(state.records(), "upload"), (QStringList{"50.00 MB", "10.00 MB", "3.00 MB", "768.00 KB"}));
        QCOMPARE(column(state.records(), "download"), (QStringList{"1.50 GB", "700.00 MB", "150.00 MB", "20.00 MB"}));
        for (const QString &date : column(state.records(), "date"))
            QVERIFY2(
                QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(date).hasMatch(), qPrintable(date));
    }

    // A failure keeps the last list under the error; null data is an empty log.
    void trafficLogFailureAndOddPayload()
    {
        // The answers below replace one another on the same path, and each step builds on the
        // state left by the one before.
        LocalHttpServer server;
        QVERIFY(server.start());
        activate(server.url().toString(), QStringLiteral("t"));
        const QString path = QStringLiteral("/api/v1/user/stat/getTrafficLog");
        TrafficLogState state;
        state.setPanel(&m_access);

        // This good load supplies the single row that the two failed loads must keep. The record
        // names no rate, which is read as 1x.
        server.respond(path, 200, R"({"data":[{"record_at":1700000000,"u":1024,"d":0}]})");
        loadAndWait(state);
        QCOMPARE(column(state.records(), "rate"), QStringList{"1x"});

        server.respond(path, 500, R"({"message":"Under maintenance"})");
        loadAndWait(state);
        QCOMPARE(state.error(), QStringLiteral("Under maintenance"));
        QCOMPARE(state.records().size(), 1);

        // An answer without a list is a failed load too, not an empty log.
        server.respond(path, 200, R"({"data":{"record_at":1}})");
        loadAndWait(state);
        // The status is 200 and the body carries no message, so the general text is used instead
        // of one from the panel.
        QCOMPARE(state.error(), QStringLiteral("Couldn't load the data"));
        QCOMPARE(state.records().size(), 1);

        // Null data counts as a successful load, so it both clears the error of the previous step
        // and empties the list.
        server.respond(path, 200, R"({"data":null})");
        loadAndWait(state);
        QCOMPARE(state.error(), QString());
        QVERIFY(state.records().isEmpty());
    }

    // The list pages load alike: every load ends with loadFinished; an answer without a list
    // is a failed load whose error stands over the rows of the last good one; a page closed
    // while its answer is on the way is left alone.
    void listPagesLoadAlike_data()
    {
        // `page` selects the class through listPage(), `rows` is the name of the property holding
        // its list, and `logLine` is the start of the line a failed load must log. Each body holds
        // exactly one row, which the test counts on.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("logLine");

        // clang-format off
        QTest::newRow("orders") << "orders" << "/api/v1/user/order/fetch"
            << QByteArray(R"({"data":[{"trade_no":"T1","status":0,"total_amount":100,"period":"month_price"}]})")
            << "orders" << "[Orders] list failed: ";
        QTest::newRow("traffic") << "traffic" << "/api/v1/user/stat/getTrafficLog"
            << QByteArray(R"({"data":[{"record_at":1700000000,"u":1,"d":2}]})")
            << "records" << "[TrafficLog] load failed: ";
        QTest::newRow("tickets") << "tickets" << "/api/v1/user/ticket/fetch"
            << QByteArray(R"({"data":[{"id":1,"subject":"A","status":0}]})")
            << "tickets" << "[Ticket] list failed: ";
        // clang-format on
    }

    void listPagesLoadAlike()
    {
        QFETCH(QString, page);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, rows);
        QFETCH(QString, logLine);
        // Kept in a variable of its own because property() takes a C string, whose bytes must stay
        // alive for every read below.
        const QByteArray rowsProperty = rows.toLatin1();

        LocalHttpServer server;
        QVERIFY(server.start());
        activate(server.url().toString(), QStringLiteral("t"));
        std::unique_ptr<PanelListPageState> state = listPage(page);
        state->setPanel(&m_access);
        // Connected before the first reload so that its signal is counted; the sizes checked later
        // include it.
        QSignalSpy finished(state.get(), &PanelListPageState::loadFinished);
        QVERIFY(state->loading());

        server.respond(path, 200, body);
        // Calling reload() by name lets the meta-object find it in whichever page class was made.
        // Within one thread the call is direct, so the flags can be checked right after it.
        QMetaObject::invokeMethod(state.get(), "reload");
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QVERIFY(!state->loading());
        QCOMPARE(state->error(), QString());
        QCOMPARE(state->property(rowsProperty.constData()).toList().size(), 1);

        // A captive portal's page where the list belongs.
        server.respond(path, 200, "<html><body>Sign in to the network</body></html>", "text/html");
        // The log buffer is shared by the whole process. Taking its length before the reload keeps
        // lines of earlier loads and tests from satisfying the search.
        const qsizetype before = LogBuffer::instance().entries().size();
        QMetaObject::invokeMethod(state.get(), "reload");
        QVERIFY(state->loading());
        QVERIFY(finished.wait(5000));
        // Exactly one signal for each load: the good one and this failed one.
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(!state->loading());
        QCOMPARE(state->error(), QStringLiteral("Couldn't load the data"));
        // The row of the first load is still there beneath the error.
        QCOMPARE(state->property(rowsProperty.constData()).toList().size(), 1);
        QVERIFY(loggedSince(logLine, before));

        // The next load clears the error as it starts.
        LocalHttpServer::Route held;
        // The server keeps this answer back until releaseHeld(). Its text occurs nowhere else in
        // the test, so finding it in the log would mean that the closed page had handled it.
        held.body = R"({"message":"too late"})";
        held.status = 500;
        held.held = true;
        server.route(path, held);
        QMetaObject::invokeMethod(state.get(), "reload");
        // No answer has come yet, so the error can only have been cleared by the start of the
        // load.
        QCOMPARE(state->error(), QString());
        QVERIFY(state->loading());
        // One request for each reload so far. Waiting for the third makes sure the page is
        // destroyed after its request has reached the server, not before it was sent.
        QTRY_COMPARE(server.requests().size(), 3);

        // Closed while the answer is on the way: the answer finds no page. A second page
        // loading behind it shows that the client carried on.
        state.reset();
        // The release has to follow the destruction of the page, otherwise the answer could still
        // reach a living object.
        server.releaseHeld();
        std::unique_ptr<PanelListPageState> next = listPage(page);
        next->setPanel(&m_access);
        QSignalSpy nextFinished(next.get(), &PanelListPageState::loadFinished);
        // Replaces the held route, so the second page gets its answer at once.
        server.respond(path, 200, body);
        QMetaObject::invokeMethod(next.get(), "reload");
        QVERIFY(nextFinished.wait(5000));
        QCOMPARE(nextFinished.last().at(0).toBool(), true);
        QCOMPARE(next->error(), QString());
        QVERIFY(!loggedSince(QStringLiteral("too late"), before));
    }

    void ticketListWithStatusLabels()
    {
        startMock();
        TicketPageState state;
        state.setPanel(&m_access);
        loadAndWait(state);
        QCOMPARE(state.error(), QString());
        // The ids run downwards, so the newest ticket is at the top.
        QCOMPARE(column(state.tickets(), "id"), (QStringList{"3", "2", "1"}));
        // The state exposes localization keys and leaves the wording to the view.
        QCOMPARE(column(state.tickets(), "statusKey"),
            (QStringList{"ticket.status_open", "ticket.status_replied", "ticket.status_closed"}));
        // Ticket 3 is still open at this point, so an open ticket doesn't stop the user from
        // creating another.
        QVERIFY(state.canCreate());
    }

    void ticketListFailureShowsThePanelMessage()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        activate(server.url().toString(), QStringLiteral("t"));
        server.respond(QStringLiteral("/api/v1/user/ticket/fetch"), 500, R"({"message":"Try later"})");
        TicketPageState state;
        state.setPanel(&m_access);
        loadAndWait(state);
        QCOMPARE(state.error(), QStringLiteral("Try later"));
    }

    void createTicket()
    {
        startMock();
        TicketPageState state;
        state.setPanel(&m_access);
        QSignalSpy messages(&state, &TicketPageState::showMessage);
        QSignalSpy created(&state, &TicketPageState::created);

        // A subject of blanks counts as empty even though the body is filled. The refusal comes
        // within the call, which is why the message and the flag are checked without waiting.
        state.submit(QStringLiteral("   "), QStringLiteral("body"));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("Please fill in all fields"));
        QVERIFY(!state.submitting());

        state.submit(QStringLiteral("  Refund  "), QStringLiteral(" Charged twice "));
        QVERIFY(state.submitting());
        QTRY_COMPARE(created.size(), 1);
        // The test itself never calls reload(). A ticket page reads as loading until its first
        // load is over, so this wait ends only because a successful submission fetches the list.
        QTRY_VERIFY(!state.loading());
        // One message from the refused attempt and one from the accepted one.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][0].toInt(), int(AppToast::Success));
        QCOMPARE(messages[1][1].toString(), QStringLiteral("Ticket submitted"));
        QCOMPARE(column(state.tickets(), "subject").first(), QStringLiteral("Refund"));

        // Asks the panel directly, past the state, to prove that the ticket was stored there with
        // its subject trimmed.
        const QJsonArray stored
            = panelRequest("GET", m_panel->api(QStringLiteral("user/ticket/fetch")), {}, m_token.toUtf8())
                  .json()[QStringLiteral("data")]
                  .toArray();
        // The three tickets the panel starts with and the new one.
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored[0]["subject"].toString(), QStringLiteral("Refund"));
        // The default of -1 keeps a missing level from passing as level 0.
        QCOMPARE(stored[0]["level"].toInt(-1), 0);
    }

    void conversationShowsAStaffReplyWithinFiveSeconds()
    {
        startMock();
        TicketDetailState state;
        state.setPanel(&m_access);
        state.setTicketId(2);
        // Checks the default interval; the time limit further down is derived from it.
        QCOMPARE(state.pollIntervalMs(), 5000);
        QSignalSpy scrolled(&state, &TicketDetailState::scrollToBottom);
        loadAndWait(state);
        QCOMPARE(state.subject(), QStringLiteral("无法连接香港节点"));
        QCOMPARE(column(state.messages(), "mine"), (QStringList{"true", "false"}));
        QVERIFY(state.polling());
        QCOMPARE(scrolled.size(), 1);

        // The reply is added on the panel's side, so the state can learn of it only by polling.
        QCOMPARE(
            panelRequest("POST", m_panel->url(QStringLiteral("/__mock/tickets/2/reply")), R"({"message":"Fixed now"})")
                .status,
            200);
        // One full interval of 5000 ms, with 500 ms left for the request and its answer.
        QTRY_COMPARE_WITH_TIMEOUT(state.messages().size(), 3, 5500);
        QCOMPARE(state.messages().last().text, QStringLiteral("Fixed now"));
        QCOMPARE(state.messages().last().mine, false);
        // The first load scrolled once, and the longer list scrolls once more.
        QCOMPARE(scrolled.size(), 2);
    }

    // Same length, nothing redrawn; failures are silent and polling goes on.
    void pollOnlyReplacesALongerOrShorterList()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        activate(server.url().toString(), QStringLiteral("t"));
        const QString path = QStringLiteral("/api/v1/user/ticket/fetch");
        server.respond(path, 200, ticketBody(2));
        TicketDetailState state;
        state.setPanel(&m_access);
        state.setTicketId(9);
        // With 30 ms between polls, several of them pass quickly; at the default interval each
        // would take five seconds.
        state.setPollIntervalMs(30);
        QSignalSpy changed(&state, &TicketDetailState::ticketChanged);
        QSignalSpy messages(&state, &TicketDetailState::showMessage);
        loadAndWait(state);
        QCOMPARE(server.lastRequest().query.queryItemValue(QStringLiteral("id")), QStringLiteral("9"));
        // The load and at least three polls, all answered with two messages. Only the load may
        // have reported a change.
        QTRY_VERIFY(server.requests().size() >= 4);
        QCOMPARE(changed.size(), 1);

        server.respond(path, 500, R"({"message":"down"})");
        // Counted after the failing answer is in place, so the requests awaited next are polls
        // that meet it.
        const auto seen = server.requests().size();
        QTRY_VERIFY(server.requests().size() >= seen + 3);
        QCOMPARE(messages.size(), 0);

        // Going from two messages to three is a change in length, so the list is replaced, and
        // this also shows that the failed polls didn't end the polling.
        server.respond(path, 200, ticketBody(3));
        QTRY_COMPARE(state.messages().size(), 3);
        QCOMPARE(changed.size(), 2);
    }

    // Unlike a failed poll, a failed load is reported to the user. Without a ticket there is
    // nothing to follow, so polling doesn't start.
    void conversationLoadFailureIsANotification()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        activate(server.url().toString(), QStringLiteral("t"));
        server.respond(QStringLiteral("/api/v1/user/ticket/fetch"), 500, R"({"message":"gone"})");
        TicketDetailState state;
        state.setPanel(&m_access);
        state.setTicketId(4);
        QSignalSpy messages(&state, &TicketDetailState::showMessage);
        loadAndWait(state);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].toString(), QStringLiteral("gone"));
        QVERIFY(!state.hasTicket());
        QVERIFY(!state.polling());
    }

    void replies()
    {
        startMock();
        TicketDetailState state;
        state.setPanel(&m_access);
        state.setTicketId(3);
        loadAndWait(state);
        QCOMPARE(state.messages().size(), 1);
        QSignalSpy sent(&state, &TicketDetailState::replySent);
        QSignalSpy messages(&state, &TicketDetailState::showMessage);

        // Blanks and line breaks alone make no reply, so sending() doesn't rise.
        state.send(QStringLiteral(" \n "));
        QVERIFY(!state.sending());

        state.send(QStringLiteral("  Still waiting  "));
        QVERIFY(state.sending());
        QTRY_VERIFY(!state.sending());
        QCOMPARE(sent.size(), 1);
        // Checked without a further wait: by the time sending() drops, the new message is already
        // in the list.
        QCOMPARE(state.messages().size(), 2);
        QCOMPARE(state.messages().last().text, QStringLiteral("Still waiting"));
        QCOMPARE(state.messages().last().mine, true);
        QCOMPARE(messages.size(), 0);

        // The panel refuses replies to a closed ticket; its words reach the user.
        TicketDetailState closed;
        closed.setPanel(&m_access);
        closed.setTicketId(1);
        loadAndWait(closed);
        QVERIFY(closed.closed());
        QVERIFY(!closed.polling());
        QSignalSpy refused(&closed, &TicketDetailState::showMessage);
        QSignalSpy closedSent(&closed, &TicketDetailState::replySent);
        // The state doesn't hold back a reply to a closed ticket. It goes to the panel, whose
        // refusal is shown word for word below.
        closed.send(QStringLiteral("hello?"));
        QTRY_VERIFY(!closed.sending());
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused[0][0].toInt(), int(AppToast::Error));
        QCOMPARE(refused[0][1].toString(), QStringLiteral("工单已关闭，无法回复"));
        QCOMPARE(closedSent.size(), 0);
    }

    void closingEndsThePageAndThePolling()
    {
        startMock();
        TicketDetailState state;
        state.setPanel(&m_access);
        state.setTicketId(2);
        loadAndWait(state);
        QVERIFY(state.polling());
        QSignalSpy finished(&state, &TicketDetailState::finished);
        QSignalSpy messages(&state, &TicketDetailState::showMessage);
        state.closeTicket();
        QVERIFY(state.closing());
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!state.polling());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Success));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("Closed"));

        // A second state reads the ticket afresh, which shows that the panel recorded the closing
        // and that a closed ticket isn't polled.
        TicketDetailState again;
        again.setPanel(&m_access);
        again.setTicketId(2);
        loadAndWait(again);
        QVERIFY(again.closed());
        QVERIFY(!again.polling());
    }

    void closeFailureKeepsThePage()
    {
        startMock();
        TicketDetailState state;
        state.setPanel(&m_access);
        // The panel has no ticket with this number. The conversation isn't loaded first, since
        // closing needs only the id.
        state.setTicketId(77);
        QSignalSpy finished(&state, &TicketDetailState::finished);
        QSignalSpy messages(&state, &TicketDetailState::showMessage);
        state.closeTicket();
        QTRY_VERIFY(!state.closing());
        // Without finished() the page stays open, and the panel's own words say why.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][1].toString(), QStringLiteral("工单不存在"));
    }
};

// The states need an event loop but no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestSupportStates)
#include "tst_support_states.moc"
