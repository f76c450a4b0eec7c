/*
 * Checks how a panel address is found, from the raw text of an address list to an activated
 * client, with loopback HTTP servers playing the DoH resolvers, the list files and the panels. The
 * network tests script the server answers first, point DiscoveryOptions at those servers and then
 * wait for the returned task with test::await, so requests can be counted once the result is in.
 * Candidates are gathered, probed side by side, and the winner ends up in PanelAccess while its
 * guest configuration is merged into RemoteConfig. Log checks read the shared LogBuffer, so it is
 * cleared before the work that should write to it.
 */
#include "base/app_logger.h"
#include "config/build_config.h"
#include "services/api_discovery.h"
#include "services/crypto_helper.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "support/local_http_server.h"

#include <QtTest>

using namespace corvana;
using corvana::test::LocalHttpServer;
using json = nlohmann::ordered_json;

namespace {

// Builds a DNS answer in its JSON form, with status 0 for success and type 16 for TXT. The records
// go in exactly as given, so a caller that wants the quotes a resolver may leave around TXT data
// has to add them itself.
QByteArray dohAnswer(const QStringList &records)
{
    // Made an array up front because a default json value is null, and an empty record list would
    // otherwise be dumped as null and not as [].
    json answer = json::array();
    for (const auto &r : records)
        answer.push_back({{"name", "api.example."}, {"type", 16}, {"TTL", 60}, {"data", r.toStdString()}});
    return QByteArray::fromStdString(json{{"Status", 0}, {"Answer", answer}}.dump());
}

// The address has no trailing slash, the same form normalizeUrl leaves behind, so it can be
// compared directly with a winning candidate.
QString base(const LocalHttpServer &server)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.port());
}

// Clearing the resolvers matters: a test then asks just the resolvers it names itself, and one
// that names none stays on the loopback address.
DiscoveryOptions fastOptions()
{
    DiscoveryOptions o;
    o.resolvers.clear();
    o.timeouts = {1500, 1500, 1500};
    return o;
}

// The token source answers with no value, so the client built by initApi works without anybody
// being signed in.
ApiClientOptions plainClient()
{
    ApiClientOptions o;
    o.authToken = [] { return std::optional<QString>(); };
    return o;
}

} // namespace

// A slot with a _data partner runs once per row. The class has no fields, and the network tests
// start servers of their own, so routes and request counts do not carry over from one test to the
// next.
class TestApiDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // Surrounding blanks have to go before the slashes: in the first row the two trailing spaces
    // would otherwise hide the three slashes from the cut.
    void normalizeUrl_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // clang-format off
        QTest::addRow("trailing slashes") << "  https://a.example///  " << "https://a.example";
        QTest::addRow("path kept") << "https://a.example/panel/" << "https://a.example/panel";
        // Nothing survives here, so an entry made of slashes alone ends up the same as an empty
        // one.
        QTest::addRow("only slashes") << "///" << "";
        QTest::addRow("untouched") << "http://1.2.3.4:8080" << "http://1.2.3.4:8080";
        // clang-format on
    }

    void normalizeUrl()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(corvana::normalizeUrl(in), out);
    }

    // One setting may hold a comma list, a line list or a JSON array. In all three forms the
    // entries come out normalized and in their written order, with blank ones dropped.
    void parseUrlList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("urls");
        QTest::addRow("empty") << "   " << QStringList();
        // The slash after a.example and the blank before b.example are removed, and the two
        // closing commas add no empty entries.
        QTest::addRow("commas") << "https://a.example/, https://b.example,,"
                                << QStringList{"https://a.example", "https://b.example"};
        // The carriage return must not stay attached to an address, and the blank line at the end
        // counts for nothing.
        QTest::addRow("crlf lines") << "https://a.example/\r\nhttps://b.example\r\n\r\n"
                                    << QStringList{"https://a.example", "https://b.example"};
        // The number 5 and the blank text are skipped one by one; they do not spoil the rest of
        // the array.
        QTest::addRow("json array") << R"(["https://a.example/", 5, " ", "https://b.example"])"
                                    << QStringList{"https://a.example", "https://b.example"};
        // The two entries are equal only after normalizing, and both stay. Merging is the job of
        // gatherCandidates, tested below.
        QTest::addRow("duplicates kept") << "https://a.example,https://a.example/"
                                         << QStringList{"https://a.example", "https://a.example"};
        // Only an array is taken as JSON. This object holds no comma or line break, so it comes
        // back whole as a single entry.
        QTest::addRow("json object is split as text") << R"({"u": 1})" << QStringList{R"({"u": 1})"};
    }

    void parseUrlList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, urls);
        QCOMPARE(corvana::parseUrlList(text), urls);
    }

    // TXT records, list files and the fallback merge in configured order without duplicates.
    void candidatesFromAllSources()
    {
        LocalHttpServer doh, files;
        QVERIFY(doh.start() && files.start());
        // The first record is a quoted comma list, the second has two pairs of quotes, so removing
        // a single pair would leave a broken address.
        doh.respond(QStringLiteral("/resolve"), 200,
            dohAnswer({QStringLiteral("\"https://a.example/,https://b.example\""),
                QStringLiteral("\"\"https://c.example\"\"")}),
            "application/dns-json");
        // An ordinary literal: moc's lexer loses its way in this raw string on a single line.
        files.respond(
            QStringLiteral("/list.json"), 200, "[\"https://d.example/\", \"https://a.example\"]", "application/json");
        files.respond(QStringLiteral("/list.txt"), 200, "https://e.example\r\nhttps://b.example/\r\n", "text/plain");

        DiscoveryOptions o = fastOptions();
        o.resolvers = {doh.url(QStringLiteral("resolve")).toString()};
        // The blanks and the empty part after the comma must vanish, leaving one name to look up.
        o.dnsApiList = QStringLiteral(" api.example , ");
        o.ossApiList = files.url(QStringLiteral("list.json")).toString() + QLatin1Char(',')
            + files.url(QStringLiteral("list.txt")).toString();
        // Equal to the second TXT record once its slash is cut, so it must add nothing.
        o.fallbackApi = QStringLiteral("https://c.example/");
        ApiDiscovery discovery(o, QStringLiteral("ua/v1"));
        const QStringList candidates = test::await(discovery.gatherCandidates());
        // TXT gives a, b and c; list.json adds d, as its a is known; list.txt adds e, as its b is
        // known; the fallback c is known too. That leaves five addresses, each in the place where
        // it was first seen.
        QCOMPARE(candidates,
            (QStringList{"https://a.example", "https://b.example", "https://c.example", "https://d.example",
                "https://e.example"}));

        const auto query = doh.lastRequest();
        QCOMPARE(query.query.queryItemValue(QStringLiteral("name")), QStringLiteral("api.example"));
        QCOMPARE(query.query.queryItemValue(QStringLiteral("type")), QStringLiteral("TXT"));
        QCOMPARE(query.header("Accept"), QByteArray("application/dns-json"));
        QCOMPARE(query.header("User-Agent"), QByteArray("ua/v1"));
    }

    // Resolvers are tried one after the other. The first refuses the connection, the second has no
    // records, the third answers, and the fourth must never be asked.
    void laterResolverAnswersWhenEarlierFail()
    {
        LocalHttpServer second, third;
        QVERIFY(second.start() && third.start());
        second.respond(QStringLiteral("/dns-query"), 200, dohAnswer({QStringLiteral("https://ok.example")}));
        third.respond(QStringLiteral("/dns-query"), 200, dohAnswer({QStringLiteral("https://never.example")}));
        LocalHttpServer empty;
        QVERIFY(empty.start());
        // An HTTP success without an Answer member. It has to count as a miss, or the search would
        // stop here with an empty list.
        empty.respond(QStringLiteral("/dns-query"), 200, R"({"Status":3})");

        DiscoveryOptions o = fastOptions();
        o.resolvers = {QStringLiteral("http://127.0.0.1:%1/dns-query").arg(LocalHttpServer::refusingPort()),
            empty.url(QStringLiteral("dns-query")).toString(), second.url(QStringLiteral("dns-query")).toString(),
            third.url(QStringLiteral("dns-query")).toString()};
        LogBuffer::instance().clear();
        ApiDiscovery discovery(o, QStringLiteral("ua"));
        QCOMPARE(test::await(discovery.fetchTxtCandidates(QStringLiteral("api.example"))),
            QStringList{"https://ok.example"});
        QCOMPARE(empty.requests().size(), 1);
        QCOMPARE(third.requests().size(), 0);
        // The expected text stops before the port, which is not a fixed number.
        QVERIFY(
            LogBuffer::instance().exportText().contains(QStringLiteral("[API] DoH query failed (http://127.0.0.1:")));
    }

    void encryptedSourcesAreDecrypted()
    {
        const QString secret = QStringLiteral("list-secret");
        LocalHttpServer doh, files;
        QVERIFY(doh.start() && files.start());
        // The quotes enclose the cipher text, so they have to be taken off before decryption.
        doh.respond(QStringLiteral("/resolve"), 200,
            dohAnswer({QLatin1Char('"') + CryptoHelper::encrypt(QStringLiteral("https://t.example/"), secret)
                + QLatin1Char('"')}));
        // Both lines sit inside one cipher text, which means the file is decrypted as a whole and
        // split afterwards.
        files.respond(QStringLiteral("/l"), 200,
            CryptoHelper::encrypt(QStringLiteral("https://l.example\nhttps://m.example"), secret).toUtf8(),
            "text/plain");
        DiscoveryOptions o = fastOptions();
        o.resolvers = {doh.url(QStringLiteral("resolve")).toString()};
        o.dnsApiList = QStringLiteral("api.example");
        o.ossApiList = files.url(QStringLiteral("l")).toString();
        o.apiSecret = secret; // list files are read encrypted whatever the panel encryption says
        ApiDiscovery discovery(o, QStringLiteral("ua"));
        QCOMPARE(test::await(discovery.gatherCandidates()),
            (QStringList{"https://t.example", "https://l.example", "https://m.example"}));
    }

    // One list answers 404 and the other cannot be reached. Neither failure may reach the caller:
    // the outcome is an empty list and a log line.
    void failingListFileContributesNothing()
    {
        LocalHttpServer files;
        QVERIFY(files.start());
        files.respond(QStringLiteral("/gone"), 404, "missing", "text/plain");
        DiscoveryOptions o = fastOptions();
        o.ossApiList = files.url(QStringLiteral("gone")).toString() + QStringLiteral(",http://127.0.0.1:")
            + QString::number(LocalHttpServer::refusingPort()) + QStringLiteral("/list");
        LogBuffer::instance().clear();
        ApiDiscovery discovery(o, QStringLiteral("ua"));
        QCOMPARE(test::await(discovery.gatherCandidates()), QStringList());
        QVERIFY(LogBuffer::instance().exportText().contains(QStringLiteral("[API] fetch candidate list failed: ")));
    }

    // An empty guest column means the probe must give no result. Otherwise the column holds the
    // exact dump, compared as text, so member order counts.
    void probeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("guest");
        QTest::addRow("v2board envelope")
            << 200 << QByteArray(R"({"data":{"is_email_verify":1}})") << QByteArray(R"({"is_email_verify":1})");
        QTest::addRow("no data member: whole object")
            << 200 << QByteArray(R"({"is_invite_force":0})") << QByteArray(R"({"is_invite_force":0})");
        // Only an object under "data" is unwrapped; with an array there the whole answer is kept,
        // "data" included.
        QTest::addRow("data not an object: whole object")
            << 200 << QByteArray(R"({"data":[1]})") << QByteArray(R"({"data":[1]})");
        QTest::addRow("array body") << 200 << QByteArray("[1,2]") << QByteArray();
        QTest::addRow("html body") << 200 << QByteArray("<html>") << QByteArray();
        // The body alone would pass as a valid envelope, so this row fails on its status.
        QTest::addRow("server error") << 500 << QByteArray(R"({"data":{}})") << QByteArray();
    }

    void probeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, guest);
        LocalHttpServer panel;
        QVERIFY(panel.start());
        panel.respond(QStringLiteral("/api/v1/guest/comm/config"), status, body);
        ApiDiscovery discovery(fastOptions(), QStringLiteral("ua"));
        const auto result = test::await(discovery.probeApi(base(panel)));
        if (guest.isEmpty())
            QVERIFY(!result);
        else
            QCOMPARE(QByteArray::fromStdString(result->dump()), guest);
    }

    // The envelope lies inside the cipher text: the body is decrypted first, then "data" is
    // unwrapped, which is why "k" is found at the top level.
    void encryptedProbeAnswer()
    {
        LocalHttpServer panel;
        QVERIFY(panel.start());
        panel.respond(QStringLiteral("/api/v1/guest/comm/config"), 200,
            CryptoHelper::encrypt(QStringLiteral(R"({"data":{"k":"v"}})"), QStringLiteral("s")).toUtf8(), "text/plain");
        DiscoveryOptions o = fastOptions();
        o.encrypt = true;
        o.apiSecret = QStringLiteral("s");
        ApiDiscovery discovery(o, QStringLiteral("ua"));
        const auto result = test::await(discovery.probeApi(base(panel)));
        QVERIFY(result);
        QCOMPARE((*result)["k"], "v");
    }

    // The first answer in time wins, not the first in the list; a hung candidate does not
    // hold the result back. The slow candidate, first in the list, answers only once the
    // result is in, so no timing decides the order.
    void fastestCandidateWins()
    {
        LocalHttpServer slow, hung, fast, broken;
        QVERIFY(slow.start() && hung.start() && fast.start() && broken.start());
        LocalHttpServer::Route slowRoute;
        slowRoute.body = R"({"data":{"who":"slow"}})";
        slowRoute.held = true;
        slow.route(QStringLiteral("/api/v1/guest/comm/config"), slowRoute);
        LocalHttpServer::Route hangRoute;
        hangRoute.hang = true;
        hung.route(QStringLiteral("/api/v1/guest/comm/config"), hangRoute);
        LocalHttpServer::Route fastRoute;
        fastRoute.body = R"({"data":{"who":"fast"}})";
        fast.route(QStringLiteral("/api/v1/guest/comm/config"), fastRoute);
        // This failure can arrive before any good answer and must neither win nor end the race.
        broken.respond(QStringLiteral("/api/v1/guest/comm/config"), 502, "bad gateway", "text/plain");

        ApiDiscovery discovery(fastOptions(), QStringLiteral("ua"));
        // The fast server stands last, so a choice by list position could not pass.
        const auto result
            = test::await(discovery.probeFirstAvailable({base(slow), base(hung), base(broken), base(fast)}));
        QVERIFY(result);
        QCOMPARE(result->candidate, base(fast));
        QCOMPARE(result->guestConfig["who"], "fast");
        // Every candidate was asked at once; the slow one had not answered yet.
        QCOMPARE(slow.requests().size(), 1);
        QCOMPARE(hung.requests().size(), 1);
        QCOMPARE(slow.answeredCount(), 0);

        // The probe left running gets its answer and finishes on its own, without touching
        // the decided result.
        QSignalSpy slowAnswered(&slow, &LocalHttpServer::answered);
        slow.releaseHeld();
        // No event loop runs between the release and this check, so the signal has to be emitted
        // before releaseHeld() returns.
        QCOMPARE(slowAnswered.size(), 1);
        // The client still has to read the answer and close its connection; the retrying check
        // keeps the event loop running for that.
        QTRY_COMPARE(slow.openConnections(), 0);
        QCOMPARE(result->candidate, base(fast));
    }

    // An empty list must finish with no result instead of waiting for an answer that cannot come.
    // With two failing candidates, the result is settled once both have failed.
    void noCandidateAnswers()
    {
        LocalHttpServer broken;
        QVERIFY(broken.start());
        broken.respond(QStringLiteral("/api/v1/guest/comm/config"), 500, "{}");
        ApiDiscovery discovery(fastOptions(), QStringLiteral("ua"));
        QVERIFY(!test::await(discovery.probeFirstAvailable({})));
        QVERIFY(!test::await(discovery.probeFirstAvailable(
            {base(broken), QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::refusingPort())})));
    }

    // The fallback is the only source and carries a path of its own. "/panel/" loses its last
    // slash for the active address, and "/api/v1/" is then added behind it for the client.
    void initApiActivatesTheWinner()
    {
        LocalHttpServer panel;
        QVERIFY(panel.start());
        panel.respond(QStringLiteral("/panel/api/v1/guest/comm/config"), 200,
            R"({"data":{"is_email_verify":0,"email_whitelist_suffix":["a.com"]}})");
        DiscoveryOptions o = fastOptions();
        o.fallbackApi = base(panel) + QStringLiteral("/panel/");
        RemoteConfig remote;
        // The guest answer does not mention this key, so its survival below shows that the new
        // values are merged in and do not replace the old ones.
        remote.updateRemoteConfig({{"is_invite_force", 1}});
        LogBuffer::instance().clear();
        PanelAccess access(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
        const auto active = test::await(initApi(o, remote, access, plainClient()));
        QCOMPARE(active, base(panel) + QStringLiteral("/panel"));
        QCOMPARE(access.client()->baseUrl(), base(panel) + QStringLiteral("/panel/api/v1/"));
        QCOMPARE(remote.value("is_email_verify")->get<int>(), 0);
        QCOMPARE(remote.value("is_invite_force")->get<int>(), 1);
        const QString log = LogBuffer::instance().exportText();
        QVERIFY(log.contains(QStringLiteral("[API] candidates count: 1")));
        QVERIFY(log.contains(QStringLiteral("[API] activated: ") + base(panel) + QStringLiteral("/panel")));
        QVERIFY(!panel.lastRequest().header("User-Agent").isEmpty());
    }

    // Two ways to fail: with no sources the run ends before it logs a candidate count, and with
    // one unreachable candidate it ends after probing. Both must leave RemoteConfig empty and the
    // access not activated.
    void initApiWithoutAnswers()
    {
        RemoteConfig remote;
        PanelAccess access(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
        LogBuffer::instance().clear();
        QVERIFY(!test::await(initApi(fastOptions(), remote, access, plainClient()))); // no sources at all
        QVERIFY(!LogBuffer::instance().exportText().contains(QStringLiteral("candidates count")));

        DiscoveryOptions o = fastOptions();
        o.fallbackApi = QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::refusingPort());
        QVERIFY(!test::await(initApi(o, remote, access, plainClient())));
        QVERIFY(!access.isActivated());
        QVERIFY(LogBuffer::instance().exportText().contains(QStringLiteral("[API] all candidates unavailable")));
        QVERIFY(remote.all().empty());
    }

    void optionsFromBuildConfiguration()
    {
        const auto cfg = BuildConfig::fromStored(
            {{QStringLiteral("api_prefix"), QStringLiteral("/")}, {QStringLiteral("api_secret"), QStringLiteral("s")},
                {QStringLiteral("api_encrypt"), QStringLiteral("true")}});
        const auto o = DiscoveryOptions::fromConfig(cfg);
        QCOMPARE(o.probePath, QStringLiteral("guest/comm/config"));
        QVERIFY(o.encrypt);
        // The stored values name no resolver, so all five come from defaults.
        QCOMPARE(o.resolvers.size(), 5);
        // Encryption is asked for without a secret, and the flag is dropped, since there would be
        // no key to decrypt with.
        QVERIFY(!DiscoveryOptions::fromConfig(
            BuildConfig::fromStored({{QStringLiteral("api_encrypt"), QStringLiteral("true")}}))
                     .encrypt);
    }
};

// Runs on a core application, which supplies the event loop the network code needs without
// requiring a display. The moc include follows because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestApiDiscovery)
#include "tst_api_discovery.moc"
