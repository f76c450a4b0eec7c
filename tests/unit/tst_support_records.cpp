#include "base/json_read.h"
#include "models/subscribe_data.h"
#include "models/support_records.h"
#include "services/crisp_helper.h"

#include <QJSEngine>
#include <QJSValue>
#include <QTest>

#include <ctime>

using namespace corvana;

namespace {

json::Value parsed(const char *text)
{
    return json::parse(std::string_view(text));
}

// Runs the session-data script against a stand-in page: `window.$crisp` is whatever `crisp`
// (JavaScript) gives, and the interval's callback is called tick by tick until cleared.
struct ScriptRun
{
    // The last argument given to push; a null variant when nothing was pushed.
    QVariant pushed;
    // Calls of the interval's callback, counting the one in which it clears the interval.
    int ticks = 0;
    // The delay in milliseconds that the script asked for; 0 if it never set an interval.
    int interval = 0;
    QString error;
};

// Evaluates the page, then the script, then a loop that plays the timer without real waiting.
// `crisp` is pasted into the page as source text, so it has to be a JavaScript expression.
ScriptRun runScript(const QString &script, const QString &crisp)
{
    QJSEngine engine;
    // The page remembers one callback and hands out the id 7. Clearing works only with that id, so
    // a script that loses its id runs on to the loop's limit.
    engine.evaluate(QStringLiteral("var pushed = null; var ticks = 0; var stopped = false; var tick = null;"
                                   "var interval = 0;"
                                   "var window = { $crisp: %1 };"
                                   "function setInterval(f, ms) { tick = f; interval = ms; return 7; }"
                                   "function clearInterval(id) { if (id === 7) stopped = true; }")
                        .arg(crisp));
    ScriptRun run;
    QJSValue result = engine.evaluate(script);
    // The limit of 100 ends a script that never clears its interval. The count goes up after each
    // call, so a script that stops in its first call reports 1.
    if (!result.isError())
        result
            = engine.evaluate(QStringLiteral("for (var i = 0; i < 100 && tick && !stopped; i++) { tick(); ticks++; }"));
    // Holds the error of the script itself or, if that ran, of a tick.
    if (result.isError())
        run.error = result.toString();
    // The page declares these with var at top level, which makes them properties of the global
    // object.
    const QJSValue global = engine.globalObject();
    run.pushed = global.property(QStringLiteral("pushed")).toVariant();
    run.ticks = global.property(QStringLiteral("ticks")).toInt();
    run.interval = global.property(QStringLiteral("interval")).toInt();
    return run;
}

// The pairs of a pushed ["set", "session:data", [pairs]] command.
QList<QStringList> pairsOf(const QVariant &pushed)
{
    const QVariantList command = pushed.toList();
    // The size is checked before the elements are read. A command of another shape gives an empty
    // list, which then fails the caller's comparison.
    if (command.size() != 3 || command[0] != QStringLiteral("set") || command[1] != QStringLiteral("session:data"))
        return {};
    QList<QStringList> pairs;
    for (const QVariant &pair : command[2].toList())
        pairs << pair.toStringList();
    return pairs;
}

SubscribeData subscription(const char *text)
{
    return SubscribeData::fromJson(parsed(text));
}

} // namespace

// A slot with a twin ending in _data runs once for each row of the twin; the other slots run once.
class TestSupportRecords : public QObject
{
    Q_OBJECT

private slots:
    void ticketStatusPerDialect_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("replyStatus");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tone");

        // clang-format off
        // V2Board writes 0 once staff answers and 1 while the ticket waits (its column starts at
        // 1); XBoard, since it swapped both, 1 once staff answers and 0 while it waits.
        QTest::newRow("v2board answered") << "V2Board" << 0 << 0 << "ticket.status_replied" << int(TicketTone::Replied);
        QTest::newRow("v2board waiting") << "V2Board" << 0 << 1 << "ticket.status_open" << int(TicketTone::Open);
        QTest::newRow("xboard waiting") << "XBoard" << 0 << 0 << "ticket.status_open" << int(TicketTone::Open);
        QTest::newRow("xboard answered") << "XBoard" << 0 << 1 << "ticket.status_replied" << int(TicketTone::Replied);
        // Same numbers as the waiting V2Board row: an empty backend name falls back to that
        // reading.
        QTest::newRow("unknown dialect reads as v2board") << "" << 0 << 1 << "ticket.status_open" << int(TicketTone::Open);
        QTest::newRow("xiaov2board reads as v2board") << "XiaoV2Board" << 0 << 0 << "ticket.status_replied" << int(TicketTone::Replied);
        // The name is matched with its case. Were "xboard" taken as XBoard, a reply status of 1
        // would read as replied.
        QTest::newRow("xboard spelled otherwise") << "xboard" << 0 << 1 << "ticket.status_open" << int(TicketTone::Open);
        // Closed wins over the reply status: 0 would mean replied for V2Board, and in the next row
        // 1 would mean the same for XBoard.
        QTest::newRow("v2board closed") << "V2Board" << 1 << 0 << "ticket.status_closed" << int(TicketTone::Closed);
        QTest::newRow("xboard closed") << "XBoard" << 1 << 1 << "ticket.status_closed" << int(TicketTone::Closed);
        // Only status 1 closes a ticket; with status 2 the reply status still decides.
        QTest::newRow("status 2 is open") << "V2Board" << 2 << 1 << "ticket.status_open" << int(TicketTone::Open);
        // clang-format on
    }
    void ticketStatusPerDialect()
    {
        QFETCH(QString, backend);
        QFETCH(int, status);
        QFETCH(int, replyStatus);
        QFETCH(QString, key);
        QFETCH(int, tone);
        const TicketStatus label = ticketStatusOf(status, replyStatus, backend);
        QCOMPARE(QString::fromLatin1(label.key), key);
        QCOMPARE(int(label.tone), tone);
    }

    // The lists as each panel sends them: V2Board its table rows, XBoard its ticket resource;
    // in both, the newer ticket waits for staff and the older one has its answer.
    void ticketListsAsThePanelsSendThem_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QByteArray>("payload");
        // Both payloads tell the same story with opposite reply_status values, so reading either
        // with the other panel's rule swaps the two labels.
        QTest::newRow("V2Board") << QStringLiteral("V2Board") << QByteArray(R"([
            {"id":7,"user_id":3,"subject":"new","level":1,"status":0,"reply_status":1,
             "created_at":1700000500,"updated_at":1700000500},
            {"id":6,"user_id":3,"subject":"answered","level":0,"status":0,"reply_status":0,
             "created_at":1700000000,"updated_at":1700000300}])");
        QTest::newRow("XBoard") << QStringLiteral("XBoard") << QByteArray(R"([
            {"id":7,"level":1,"reply_status":0,"status":0,"subject":"new","message":null,
             "created_at":1700000500,"updated_at":1700000500,"user_id":3},
            {"id":6,"level":0,"reply_status":1,"status":0,"subject":"answered","message":null,
             "created_at":1700000000,"updated_at":1700000300,"user_id":3}])");
    }
    void ticketListsAsThePanelsSendThem()
    {
        QFETCH(QString, backend);
        QFETCH(QByteArray, payload);
        const json::Value list = json::parse(payload);
        // The records keep the payload's order: index 0 is ticket 7, which waits, and index 1 is
        // ticket 6, which is answered.
        const std::vector<TicketRecord> tickets = ticketsFromPayload(&list);
        QCOMPARE(tickets.size(), std::size_t(2));
        QCOMPARE(QString::fromLatin1(ticketStatusOf(tickets[0].status, tickets[0].replyStatus, backend).key),
            QStringLiteral("ticket.status_open"));
        QCOMPARE(QString::fromLatin1(ticketStatusOf(tickets[1].status, tickets[1].replyStatus, backend).key),
            QStringLiteral("ticket.status_replied"));
    }

    void messageAuthor_data()
    {
        QTest::addColumn<QByteArray>("isMe");
        QTest::addColumn<bool>("mine");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("number 1") << QByteArray("1") << true;
        // Only the JSON value true or the number 1 marks the user's own message. The same content
        // in quotes counts as staff, unlike other fields, where numbers sent as text are accepted.
        QTest::newRow("text 1 is staff") << QByteArray("\"1\"") << false;
        QTest::newRow("text true is staff") << QByteArray("\"true\"") << false;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("number 0") << QByteArray("0") << false;
        QTest::newRow("number 2") << QByteArray("2") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }
    void messageAuthor()
    {
        QFETCH(QByteArray, isMe);
        QFETCH(bool, mine);
        // The value goes in without added quotes, so the row itself decides whether it is a
        // boolean, a number or a text.
        const QByteArray text = "{\"is_me\":" + isMe + ",\"message\":\"hi\",\"updated_at\":5}";
        const TicketMessage message = TicketMessage::fromJson(json::parse(text));
        QCOMPARE(message.isMe, mine);
        QCOMPARE(message.message, QStringLiteral("hi"));
        QCOMPARE(message.updatedAt, 5);
    }

    void ticketReadsWhatItNeedsAndSkipsTheRest()
    {
        // Numbers may come as text, so "12" gives 12, and fractions are cut off, so 1700000000.9
        // gives 1700000000.
        const TicketRecord ticket = TicketRecord::fromJson(parsed(R"({"id":"12","subject":"VPN down","status":1,
            "reply_status":"1","updated_at":1700000000.9,
            "message":[{"is_me":true,"message":"help"},"junk",42,{"message":"on it","updated_at":"1700000100"},null]})"));
        QCOMPARE(ticket.id, 12);
        QCOMPARE(ticket.subject, QStringLiteral("VPN down"));
        QVERIFY(ticket.isClosed());
        QCOMPARE(ticket.replyStatus, 1);
        QCOMPARE(ticket.updatedAt, 1700000000);
        // Of the five entries in the list, two are objects; the text, the number and the null are
        // dropped without losing the entries after them.
        QCOMPARE(ticket.messages.size(), std::size_t(2));
        QVERIFY(ticket.messages[0].isMe);
        // The first message has no time, which reads as 0.
        QCOMPARE(ticket.messages[0].updatedAt, 0);
        // A message without is_me counts as staff's.
        QVERIFY(!ticket.messages[1].isMe);
        QCOMPARE(ticket.messages[1].message, QStringLiteral("on it"));
        QCOMPARE(ticket.messages[1].updatedAt, 1700000100);

        // Here message is an object with numbered keys, not a list, and gives no messages even
        // though it holds one. The missing id, subject and status fall back to 0, an empty text
        // and not closed.
        const TicketRecord empty = TicketRecord::fromJson(parsed(R"({"message":{"0":{"message":"x"}}})"));
        QCOMPARE(empty.id, 0);
        QCOMPARE(empty.subject, QString());
        QVERIFY(!empty.isClosed());
        QVERIFY(empty.messages.empty());
    }

    void ticketListKeepsOnlyObjects_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<long long>>("ids");
        // The ids come out as 3, 1: the payload's order is kept and nothing is sorted. The nested
        // list [1] is skipped like the text and the null.
        QTest::newRow("list") << QByteArray(R"([{"id":3},"x",[1],{"id":1},null])") << QList<long long>{3, 1};
        QTest::newRow("object") << QByteArray(R"({"id":3})") << QList<long long>{};
        // The payload is a JSON text whose content looks like a list; it is not parsed a second
        // time.
        QTest::newRow("text") << QByteArray(R"("[]")") << QList<long long>{};
        QTest::newRow("null") << QByteArray("null") << QList<long long>{};
    }
    void ticketListKeepsOnlyObjects()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QList<long long>, ids);
        const json::Value value = json::parse(payload);
        QList<long long> got;
        for (const TicketRecord &ticket : ticketsFromPayload(&value))
            got << ticket.id;
        QCOMPARE(got, ids);
        // A null pointer is allowed and means no tickets.
        QVERIFY(ticketsFromPayload(nullptr).empty());
    }

    void trafficRecords()
    {
        // The rows cover a fraction, numbers sent as text, a rate as text and as a number, missing
        // fields, an entry that is no object and a null rate.
        const json::Value value = parsed(R"([{"record_at":1700000000,"u":1536.9,"d":"2048","server_rate":"1.50"},
            {"record_at":1699913600,"u":1,"d":2,"server_rate":2},{"record_at":1699827200},"skip",
            {"server_rate":null}])");
        const std::vector<TrafficLogRecord> records = trafficLogFromPayload(&value);
        // Five entries less the text "skip" leave four. A record without a time is still kept, as
        // the last one shows.
        QCOMPARE(records.size(), std::size_t(4));
        QCOMPARE(records[0].recordAt, 1700000000);
        // 1536.9 is cut, not rounded to 1537.
        QCOMPARE(records[0].u, 1536);
        QCOMPARE(records[0].d, 2048);
        // A rate sent as text is kept as written, with its trailing zero; the number 2 becomes
        // "2".
        QCOMPARE(records[0].serverRate, QStringLiteral("1.50"));
        QCOMPARE(records[1].serverRate, QStringLiteral("2"));
        // Without a rate, or with null, the rate is "1", so the traffic counts once.
        QCOMPARE(records[2].serverRate, QStringLiteral("1"));
        QCOMPARE(records[2].u, 0);
        QCOMPARE(records[3].serverRate, QStringLiteral("1"));
        QCOMPARE(records[3].recordAt, 0);

        // A single record outside a list is not taken for a list of one.
        const json::Value notList = parsed(R"({"record_at":1})");
        QVERIFY(trafficLogFromPayload(&notList).empty());
    }

    void localTimeTexts_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<long long>("seconds");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("monthDayTime");

        // clang-format off
        QTest::newRow("utc") << QByteArray("UTC") << 1700000000LL << "2023-11-14" << "2023-11-14 22:13" << "11-14 22:13";
        // Eight hours ahead of UTC: 22:13 becomes 06:13 on the next day, so the date changes too.
        QTest::newRow("shanghai") << QByteArray("Asia/Shanghai") << 1700000000LL << "2023-11-15" << "2023-11-15 06:13" << "11-15 06:13";
        // Five hours behind UTC in November: 22:13 becomes 17:13 on the same day.
        QTest::newRow("new york") << QByteArray("America/New_York") << 1700000000LL << "2023-11-14" << "2023-11-14 17:13" << "11-14 17:13";
        // Month, day and hour below ten show the leading zeros.
        QTest::newRow("padded") << QByteArray("UTC") << 1741309500LL << "2025-03-07" << "2025-03-07 01:05" << "03-07 01:05";
        QTest::newRow("zero") << QByteArray("UTC") << 0LL << "1970-01-01" << "1970-01-01 00:00" << "01-01 00:00";
        // The largest 64-bit number lies far beyond any date that four digits can show, so the
        // last minute of year 9999 stands for it.
        QTest::newRow("far future is clamped") << QByteArray("UTC") << 9223372036854775807LL << "9999-12-31" << "9999-12-31 23:59" << "12-31 23:59";
        // clang-format on
    }
    void localTimeTexts()
    {
        QFETCH(QByteArray, zone);
        QFETCH(long long, seconds);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QFETCH(QString, monthDayTime);
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        // Makes the C library take up the changed TZ.
        tzset();
        // All three texts are taken before any comparison, because a failed QCOMPARE returns at
        // once and would leave the zone changed for the tests after it.
        const QString gotDate = formatLocalDate(seconds);
        const QString gotDateTime = formatLocalDateTime(seconds);
        const QString gotMonthDay = formatLocalMonthDayTime(seconds);
        // An unset variable gives a null array and a set but empty one does not, so each comes
        // back as it was.
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        QCOMPARE(gotDate, date);
        QCOMPARE(gotDateTime, dateTime);
        QCOMPARE(gotMonthDay, monthDayTime);
    }

    void chatUrl_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("url");
        const QString base = QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=abc-123&locale=zh");
        // Without an e-mail the parameter is left out, not sent empty.
        QTest::newRow("no e-mail") << QString() << base;
        // A plus sign has to be encoded, or a query reader may take it for a space.
        QTest::newRow("plus and at") << QStringLiteral("a+b@x.io") << base + QStringLiteral("&user_email=a%2Bb%40x.io");
        QTest::newRow("ampersand and space")
            << QStringLiteral("a&b c@x.io") << base + QStringLiteral("&user_email=a%26b%20c%40x.io");
        // The apostrophe, exclamation mark, brackets, asterisk, tilde, underscore, dot and dash
        // stay as they are; only the at sign is encoded.
        QTest::newRow("kept as encodeURIComponent keeps")
            << QStringLiteral("o'neil!(x)*~_.-@x.io") << base + QStringLiteral("&user_email=o'neil!(x)*~_.-%40x.io");
        // Encoded byte by byte from UTF-8: each of the two characters takes three bytes, so six
        // escapes come before %40.
        QTest::newRow("non-ascii") << QStringLiteral("用户@x.io")
                                   << base + QStringLiteral("&user_email=%E7%94%A8%E6%88%B7%40x.io");
    }
    void chatUrl()
    {
        QFETCH(QString, email);
        QFETCH(QString, url);
        QCOMPARE(CrispHelper::chatUrl(QStringLiteral("abc-123"), email), url);
    }

    void escapeJs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << QStringLiteral("Pro 100G") << QStringLiteral("Pro 100G");
        QTest::newRow("quote") << QStringLiteral("a\"b") << QStringLiteral("a\\\"b");
        // The given backslash becomes two, and the quote gets one of its own, three in all before
        // the quote. Escaping quotes first and backslashes after would double the added one too,
        // and the quote would end the string.
        QTest::newRow("backslash before quote") << QStringLiteral("a\\\"") << QStringLiteral("a\\\\\\\"");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
        QTest::newRow("carriage return") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
        // Older JavaScript engines treat U+2028 as a line end, which breaks a string literal just
        // as a line feed does.
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
    }
    void escapeJs()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(CrispHelper::escapeJs(text), escaped);
    }

    void noRecordNoScript() { QCOMPARE(CrispHelper::metadataScript(std::nullopt), QString()); }

    // The script run as the page would run it: the plan name arrives exactly as it was.
    void scriptDeliversSessionData()
    {
        // The name passes through two layers of escapes, C++ and then JSON. Used is 536870912 +
        // 268435456 = 805306368 bytes, or 768 MB; from the 1 GB total that leaves 268435456 bytes,
        // or 256 MB.
        const SubscribeData data = subscription("{\"email\":\"a@b.c\",\"transfer_enable\":1073741824,\"u\":536870912,"
                                                "\"d\":268435456,\"reset_day\":5,\"plan\":{\"id\":1,"
                                                "\"name\":\"Pro \\\"Max\\\" \\\\ 2\\nline\\r\\u2028end\"}}");
        const ScriptRun run
            = runScript(CrispHelper::metadataScript(data), QStringLiteral("({ push: function(a) { pushed = a; } })"));
        QCOMPARE(run.error, QString());
        QCOMPARE(run.interval, 500);
        // The chat is there at the first check, so the script pushes once and clears its interval
        // in the same call.
        QCOMPARE(run.ticks, 1);
        // The order of the pairs counts. There is no expiry pair, because the record has no
        // expiry.
        const QList<QStringList> expected = {
            {QStringLiteral("plan"), QStringLiteral("Pro \"Max\" \\ 2\nline\r\u2028end")},
            {QStringLiteral("total"), QStringLiteral("1.00 GB")},
            {QStringLiteral("remain"), QStringLiteral("256.00 MB")},
            {QStringLiteral("used"), QStringLiteral("768.00 MB")},
            {QStringLiteral("reset"), QStringLiteral("5 天后")},
        };
        QCOMPARE(pairsOf(run.pushed), expected);
    }

    void scriptWithoutPlanOrResetButWithExpiry()
    {
        const QByteArray saved = qgetenv("TZ");
        // The expiry is turned into text while the script is built, so the zone matters only
        // around that call and is restored before the script runs.
        qputenv("TZ", "UTC");
        tzset();
        const QString script = CrispHelper::metadataScript(subscription(R"({"expired_at":1741309500})"));
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        const ScriptRun run = runScript(script, QStringLiteral("({ push: function(a) { pushed = a; } })"));
        QCOMPARE(run.error, QString());
        // The plan and reset pairs are left out when there is nothing to say, while the three
        // sizes are sent even at zero.
        const QList<QStringList> expected = {
            {QStringLiteral("total"), QStringLiteral("0.00 B")},
            {QStringLiteral("remain"), QStringLiteral("0.00 B")},
            {QStringLiteral("used"), QStringLiteral("0.00 B")},
            {QStringLiteral("expire"), QStringLiteral("2025-03-07 01:05:00")},
        };
        QCOMPARE(pairsOf(run.pushed), expected);
    }

    // A page whose chat never appears is asked 21 times, then left alone.
    void scriptGivesUpAfterTwentyOneChecks_data()
    {
        QTest::addColumn<QString>("crisp");
        QTest::newRow("no chat object") << QStringLiteral("undefined");
        // The chat object is there but cannot take commands yet; the script has to treat that as
        // not ready and not raise an error.
        QTest::newRow("push is not a function") << QStringLiteral("({ push: 1 })");
    }
    void scriptGivesUpAfterTwentyOneChecks()
    {
        QFETCH(QString, crisp);
        // A default record still gives a script that runs and checks; only a missing record gives
        // none.
        const ScriptRun run = runScript(CrispHelper::metadataScript(SubscribeData()), crisp);
        QCOMPARE(run.error, QString());
        QVERIFY(run.pushed.isNull());
        QCOMPARE(run.ticks, 21);
    }
};

QTEST_GUILESS_MAIN(TestSupportRecords)
#include "tst_support_records.moc"
