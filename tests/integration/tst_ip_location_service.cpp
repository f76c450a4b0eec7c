/*
 * Runs an IP geolocation lookup against local HTTP servers, checking which service answers, what
 * is sent and what is logged. Two servers are started once and shared by the tests; before each
 * test their normal answers are put back and the log buffer is emptied. A test then overrides a
 * route or an option, waits for one lookup and compares the result, the recorded requests and the
 * service's debug lines. The two canned bodies carry different addresses, so the address in the
 * result tells whether the primary or the fallback was used.
 */
#include <QtTest>

#include "base/app_logger.h"
#include "services/ip_location_service.h"
#include "support/local_http_server.h"

#include <optional>

using corvana::IpLocation;
using corvana::IpLocationOptions;
using corvana::IpLocationService;
using corvana::test::LocalHttpServer;

namespace {

const QByteArray kPrimaryBody
    = R"({"query":"203.0.113.7","lat":35.6895,"lon":139.6917,"country":"日本","city":"东京"})";
const QByteArray kFallbackBody
    = R"({"ip":"198.51.100.4","latitude":1.2897,"longitude":103.8501,"country":"Singapore","city":"Singapore"})";

// Blocks until the lookup is done and returns its result, empty when neither service gave a
// location. The service is taken by reference, so callers may pass a temporary: it lives until the
// end of the full expression, which is after the wait is over.
std::optional<IpLocation> fetch(const IpLocationService &service, std::optional<QString> host = std::nullopt,
    std::optional<int> port = std::nullopt, QString locale = {})
{
    return corvana::test::await(service.fetch(std::move(host), std::move(port), std::move(locale)));
}

// Picks the service's debug entries out of the shared log, in logging order, and cuts off whatever
// precedes the tag. The tests can therefore compare whole lines or use startsWith without knowing
// the level's mark.
QStringList debugLinesOfService()
{
    QStringList lines;
    for (const auto &entry : corvana::LogBuffer::instance().entries()) {
        // The buffer keeps the level's mark in front of the tag.
        const qsizetype tag = entry.message.indexOf(QLatin1String("[IpLocationService] "));
        if (entry.level == corvana::LogLevel::Debug && tag >= 0)
            lines << entry.message.mid(tag);
    }
    return lines;
}

} // namespace

// Qt Test calls initTestCase once, init before each test function and each data row, and pairs a
// test with the _data function of the same name. The servers are members, so the requests they
// recorded in earlier tests are still there later.
class TestIpLocationService : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer m_primary;
    LocalHttpServer m_fallback;

    // Options pointing at the two local servers. It reads their ports on each call, so it is meant
    // for use after initTestCase has started them.
    IpLocationOptions direct() const
    {
        IpLocationOptions options;
        options.primaryBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_primary.port()));
        options.fallbackBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_fallback.port()));
        return options;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_primary.start());
        QVERIFY(m_fallback.start());
    }

    // Registering both routes again undoes what the previous test did to them, such as a 503 or a
    // hanging route. The log buffer is one instance for the whole process, so without the clear a
    // test would count lines of the one before.
    void init()
    {
        corvana::LogBuffer::instance().clear();
        m_primary.respond(QStringLiteral("/json/"), 200, kPrimaryBody);
        m_fallback.respond(QStringLiteral("/geoip"), 200, kFallbackBody);
    }

    void primaryAnswers()
    {
        // init does not reset the recorded requests, so the check is that this count stays the
        // same, not that it is zero.
        const int fallbackBefore = m_fallback.requests().size();
        const auto location = fetch(IpLocationService(direct()));
        // QVERIFY leaves the test function when it fails, so the dereferences below are reached
        // only with a value.
        QVERIFY(location);
        QCOMPARE(location->toString(), QStringLiteral("IpLocation(203.0.113.7, 日本 东京, 35.6895/139.6917)"));
        const auto request = m_primary.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/json/?fields=query,lat,lon,country,city&lang=zh-CN"));
        QCOMPARE(m_fallback.requests().size(), fallbackBefore);
        QVERIFY(debugLinesOfService().isEmpty());
    }

    // Places are named in the reader's language where the service has it, else in English.
    void placeNamesInTheClientsLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("target");
        const QByteArray path = "/json/?fields=query,lat,lon,country,city&lang=";
        QTest::addRow("simplified Chinese") << "zh-CN" << path + "zh-CN";
        QTest::addRow("Hong Kong: no traditional Chinese, English") << "zh-HK" << path + "en";
        QTest::addRow("English") << "en" << path + "en";
        QTest::addRow("Japanese") << "ja" << path + "ja";
        QTest::addRow("Korean: none, English") << "ko" << path + "en";
        QTest::addRow("Vietnamese: none, English") << "vi" << path + "en";
        // An empty locale gives the same target as leaving the argument out, as primaryAnswers
        // does.
        QTest::addRow("no locale given") << "" << path + "zh-CN";
    }
    void placeNamesInTheClientsLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, target);
        const auto location = fetch(IpLocationService(direct()), std::nullopt, std::nullopt, locale);
        QVERIFY(location);
        QCOMPARE(m_primary.lastRequest().target, target);
    }

    void primaryWithoutLatitudeFallsBack()
    {
        m_primary.respond(QStringLiteral("/json/"), 200, R"({"query":"203.0.113.7","lon":139.6917})");
        const auto location = fetch(IpLocationService(direct()));
        QVERIFY(location);
        QCOMPARE(*location,
            (IpLocation{QStringLiteral("198.51.100.4"), 1.2897, 103.8501, QStringLiteral("Singapore"),
                QStringLiteral("Singapore")}));
        QCOMPARE(m_fallback.lastRequest().target, QByteArray("/geoip"));
        // A missing coordinate adds no line of its own: the notice about the fallback is the only
        // one.
        QCOMPARE(debugLinesOfService(),
            QStringList{QStringLiteral("[IpLocationService] Primary service gave no location, trying the fallback")});
    }

    // What each answer of the primary service gives; every unusable one leads to the fallback.
    void primaryAnswerReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("primaryUsed");
        QTest::addColumn<QString>("logged"); // part of the service's line about the answer, or empty
        // The coordinates alone make an answer usable; address, country and city may be absent and
        // stay empty.
        QTest::addRow("texts missing") << QByteArray(R"({"lat":1,"lon":2})") << true << "";
        QTest::addRow("latitude as text") << QByteArray(R"({"lat":"35.6","lon":139.6})") << false << "";
        QTest::addRow("country of the wrong kind") << QByteArray(R"({"lat":1,"lon":2,"country":7})") << false
                                                   << "primary (127.0.0.1) lookup failed: \"country\" is not a text";
        QTest::addRow("not JSON") << QByteArray("<html>") << false << "lookup failed: malformed JSON";
        QTest::addRow("a list") << QByteArray(R"([{"lat":1,"lon":2}])") << false
                                << "lookup failed: answer is not a JSON object";
        // An ordinary literal, because a raw one would keep the backslash sequence as text. The
        // byte 0xFF cannot occur in valid UTF-8.
        QTest::addRow("not UTF-8") << QByteArray("{\"lat\":1,\"lon\":2,\"city\":\"\xff\"}") << false
                                   << "failed: answer is not valid UTF-8";
    }

    void primaryAnswerReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, primaryUsed);
        QFETCH(QString, logged);
        m_primary.respond(QStringLiteral("/json/"), 200, body);
        const auto location = fetch(IpLocationService(direct()));
        QVERIFY(location);
        QCOMPARE(location->ip, primaryUsed ? QString() : QStringLiteral("198.51.100.4"));
        // With all texts empty only the separators remain: the two spaces are the one after the
        // comma and the one between country and city.
        if (primaryUsed)
            QCOMPARE(location->toString(), QStringLiteral("IpLocation(,  , 1.0/2.0)"));
        const QStringList lines = debugLinesOfService();
        // Rows with an empty text skip the log check. The others expect two lines, the reason for
        // the failure and then the notice about the fallback.
        if (!logged.isEmpty()) {
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
        }
    }

    void bothFailing()
    {
        m_primary.respond(QStringLiteral("/json/"), 503, "busy");
        m_fallback.respond(QStringLiteral("/geoip"), 404, "{}");
        IpLocationService service(direct());
        QVERIFY(!fetch(service));
        // The servers keep their ports for the whole run, so calling direct() again yields the
        // same base URLs the service was given.
        const QString primaryUrl
            = direct().primaryBase.toString() + "/json/?fields=query,lat,lon,country,city&lang=zh-CN";
        const QString fallbackUrl = direct().fallbackBase.toString() + "/geoip";
        const QStringList lines = debugLinesOfService();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("[IpLocationService] HTTP GET " + primaryUrl + " failed: "), qPrintable(lines[0]));
        QVERIFY(lines[0].contains(QLatin1String("503")));
        QCOMPARE(lines[1], QStringLiteral("[IpLocationService] Primary service gave no location, trying the fallback"));
        QVERIFY2(
            lines[2].startsWith("[IpLocationService] HTTP GET " + fallbackUrl + " failed: "), qPrintable(lines[2]));
        QVERIFY(lines[2].contains(QLatin1String("404")));
    }

    // A 2xx answer other than 200 is no location either.
    void statusOtherThan200()
    {
        // The body is the normal, complete one, so only the status can be the reason for falling
        // back.
        m_primary.respond(QStringLiteral("/json/"), 203, kPrimaryBody);
        const auto location = fetch(IpLocationService(direct()));
        QVERIFY(location);
        QCOMPARE(location->ip, QStringLiteral("198.51.100.4"));
        QVERIFY(debugLinesOfService().first().endsWith(QLatin1String("failed: HTTP 203")));
    }

    void oversizedAnswerIsRefused()
    {
        IpLocationOptions options = direct();
        options.maxBodyBytes = 120; // the fallback's answer fits, the padded primary one does not
        // Trailing spaces are valid JSON, so size alone decides: 87 bytes plus 100 is 187, over
        // the limit of 120, while the fallback's 101 bytes pass.
        m_primary.respond(QStringLiteral("/json/"), 200, kPrimaryBody + QByteArray(100, ' '));
        const auto location = fetch(IpLocationService(options));
        QVERIFY(location);
        QCOMPARE(location->ip, QStringLiteral("198.51.100.4"));
        QVERIFY(debugLinesOfService().first().contains(QLatin1String("over the limit")));
    }

    void silentServiceTimesOut()
    {
        LocalHttpServer::Route hang;
        hang.hang = true;
        m_primary.route(QStringLiteral("/json/"), hang);
        IpLocationOptions options = direct();
        options.receiveTimeoutMs = 300;
        QElapsedTimer timer;
        timer.start();
        const auto location = fetch(IpLocationService(options));
        QVERIFY(location);
        QCOMPARE(location->ip, QStringLiteral("198.51.100.4"));
        // The bound lies below the default receive timeout of 5000 ms, so the test fails if the
        // 300 ms set above are ignored.
        QVERIFY(timer.elapsed() < 4000);
        QVERIFY(debugLinesOfService().first().contains(QLatin1String("timeout")));
    }

    // A local server playing the core's HTTP proxy sees both lookups as absolute-URL requests.
    void throughTheProxy()
    {
        LocalHttpServer proxy;
        QVERIFY(proxy.start());
        // The latitude is left out on purpose: the first lookup then fails and the second one has
        // to go through the proxy too.
        proxy.respond(QStringLiteral("/json/"), 200, R"({"query":"203.0.113.7","lon":2})");
        proxy.respond(QStringLiteral("/geoip"), 200, kFallbackBody);
        IpLocationOptions options;
        // Names under .invalid never resolve, so an answer can only come by way of the proxy. The
        // fallback is plain http here, unlike its default, because an https request would reach a
        // proxy as a CONNECT and not as an absolute URL.
        options.primaryBase = QUrl(QStringLiteral("http://primary.invalid"));
        options.fallbackBase = QUrl(QStringLiteral("http://fallback.invalid"));
        const auto location = fetch(IpLocationService(options), QStringLiteral("127.0.0.1"), int(proxy.port()));
        QVERIFY(location);
        QCOMPARE(location->ip, QStringLiteral("198.51.100.4"));
        QCOMPARE(proxy.requests().size(), 2);
        QCOMPARE(proxy.requests()[0].target,
            QByteArray("http://primary.invalid/json/?fields=query,lat,lon,country,city&lang=zh-CN"));
        QCOMPARE(proxy.requests()[1].target, QByteArray("http://fallback.invalid/geoip"));
    }

    void directWhenAProxyPartIsMissing_data()
    {
        QTest::addColumn<bool>("withHost");
        QTest::addRow("host only") << true;
        QTest::addRow("port only") << false;
    }

    void directWhenAProxyPartIsMissing()
    {
        QFETCH(bool, withHost);
        LocalHttpServer proxy;
        QVERIFY(proxy.start());
        proxy.respond(QStringLiteral("/json/"), 200, kPrimaryBody);
        const int primaryBefore = m_primary.requests().size();
        m_primary.respond(QStringLiteral("/json/"), 200, R"({"lat":1})");
        const auto location = withHost ? fetch(IpLocationService(direct()), QStringLiteral("127.0.0.1"), std::nullopt)
                                       : fetch(IpLocationService(direct()), std::nullopt, int(proxy.port()));
        QVERIFY(location);
        QCOMPARE(location->ip, QStringLiteral("198.51.100.4"));
        QCOMPARE(m_primary.requests().size(), primaryBefore + 1);
        QCOMPARE(m_primary.lastRequest().target.left(7), QByteArray("/json/?"));
        QCOMPARE(proxy.connectionCount(), 0);
    }

    // Pins the defaults that the other tests replace with local addresses or shorter limits;
    // nothing is sent.
    void buildConstants()
    {
        const IpLocationOptions options;
        QCOMPARE(options.primaryBase, QUrl(QStringLiteral("http://ip-api.com")));
        QCOMPARE(options.fallbackBase, QUrl(QStringLiteral("https://api.ip.sb")));
        QCOMPARE(options.connectTimeoutMs, 5000);
        QCOMPARE(options.receiveTimeoutMs, 5000);
    }
};

// Creates a QCoreApplication without any GUI, which gives the network code its event loop. The moc
// include has to follow the class, since Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestIpLocationService)
#include "tst_ip_location_service.moc"
