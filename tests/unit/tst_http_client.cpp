/*
 * Exercises the HTTP client over real loopback connections: successful exchanges, classed
 * failures, timeouts, proxy choice, body limits and redirects. A typical test starts a local
 * server, registers a route, awaits send() and then checks both sides, the response or error the
 * caller gets and the request the server recorded. Expected failures go through failureOf, which
 * turns the thrown error into a value that can be inspected. The redirect rules are also checked
 * one hop at a time through the static followRedirect, which needs no server. Servers and clients
 * are local to each test, so the application proxy is the one process-wide setting that has to be
 * put back.
 */
#include "services/http_client.h"
#include "support/local_http_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace corvana;
using corvana::test::LocalHttpServer;

namespace {

// Gives the three phases the same limit. The first value bounds connecting and the third bounds
// waiting for the answer, so the timeout tests below replace the whole set to make just one of
// them short.
HttpRequest getRequest(const QUrl &url, int timeoutMs = 5000)
{
    HttpRequest request;
    request.url = url;
    request.timeouts = {timeoutMs, timeoutMs, timeoutMs};
    return request;
}

// Returns the error that send() throws, or nothing when the exchange succeeds, so callers must
// check the result before using it. Exceptions of other types are not caught here and go on to the
// caller.
std::optional<HttpError> failureOf(HttpClient &client, HttpRequest request)
{
    try {
        corvana::test::await(client.send(std::move(request)));
    } catch (const HttpError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Lets the error kind be used as a test data column. The macro has to stand outside any namespace
// and ahead of the addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(corvana::HttpError::Kind)

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void successCarriesStatusHeadersAndBody()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.status = 200;
        route.body = R"({"data":[1,2]})";
        route.contentType = "application/json; charset=utf-8";
        route.headers = {{"X-Probe", "yes"}};
        server.route(QStringLiteral("/ok"), route);

        HttpClient client;
        // url() is given the path without its leading slash, while route() is keyed by the path
        // with it.
        HttpRequest request = getRequest(server.url(QStringLiteral("ok")));
        request.headers = {{"User-Agent", "probe/1"}, {"Authorization", "abc"}};
        const HttpResponse response = corvana::test::await(client.send(request));

        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray(R"({"data":[1,2]})"));
        QCOMPARE(response.contentType, QStringLiteral("application/json; charset=utf-8"));
        // The header was sent as X-Probe and is looked up in lower case, so the lookup must ignore
        // case. A missing header turns into an empty array and fails the comparison instead of
        // being dereferenced.
        QCOMPARE(response.header("x-probe").value_or(QByteArray()), QByteArray("yes"));
        // The request did not set a method, so this also fixes GET as the default.
        QCOMPARE(server.lastRequest().method, QByteArray("GET"));
        QCOMPARE(server.lastRequest().header("user-agent"), QByteArray("probe/1"));
        QCOMPARE(server.lastRequest().header("authorization"), QByteArray("abc"));
    }

    void postSendsBodyAndMethod()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/save"), 201, "{}");

        HttpClient client;
        HttpRequest request = getRequest(server.url(QStringLiteral("save")));
        request.method = "POST";
        request.body = R"({"a":1})";
        request.headers = {{"Content-Type", "application/json"}};
        // A 201 has to come back as an ordinary response; success is not limited to 200.
        QCOMPARE(corvana::test::await(client.send(request)).status, 201);
        QCOMPARE(server.lastRequest().method, QByteArray("POST"));
        QCOMPARE(server.lastRequest().body, QByteArray(R"({"a":1})"));
        QCOMPARE(server.lastRequest().header("content-type"), QByteArray("application/json"));
    }

    // How a failed exchange is classed, and what it keeps of the answer.
    void failuresAreClassed_data()
    {
        QTest::addColumn<QString>("peer"); // "server", "refused" or "unknown host"
        // A status of 0 marks a row in which no HTTP answer arrives. The test then expects an
        // error with no response attached.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<HttpError::Kind>("kind");
        // clang-format off
        QTest::addRow("client error keeps the answer") << "server" << 401 << QByteArray(R"({"message":"expired"})")
            << QByteArray("application/json") << HttpError::Kind::BadResponse;
        QTest::addRow("server error keeps the answer") << "server" << 500 << QByteArray("oops")
            << QByteArray("text/plain") << HttpError::Kind::BadResponse;
        QTest::addRow("refused connection") << "refused" << 0 << QByteArray() << QByteArray()
            << HttpError::Kind::ConnectionError;
        QTest::addRow("unknown host") << "unknown host" << 0 << QByteArray() << QByteArray()
            << HttpError::Kind::ConnectionError;
        // clang-format on
    }
    void failuresAreClassed()
    {
        QFETCH(QString, peer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(HttpError::Kind, kind);
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/user/info"), status, body, contentType);
        QUrl url = server.url(QStringLiteral("user/info"));
        // The local server runs for every row, but the two rows without an answer point the URL
        // elsewhere, so the route registered with status 0 is not reached.
        if (peer == QLatin1String("refused"))
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(LocalHttpServer::refusingPort()));
        else if (peer == QLatin1String("unknown host"))
            url = QUrl(QStringLiteral("http://no-such-host.invalid/x"));

        HttpClient client;
        const auto error = failureOf(client, getRequest(url));
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        if (status == 0) {
            // Without an answer there is nothing to keep, and the checks below would dereference
            // an empty response.
            QVERIFY(!error->response());
            return;
        }
        QVERIFY(error->response());
        // For a 401 or a 500 the error must still carry status, body and content type, so that a
        // caller can read something like the "expired" message out of it.
        QCOMPARE(error->response()->status, status);
        QCOMPARE(error->response()->body, body);
        QCOMPARE(error->response()->contentType, QString::fromLatin1(contentType));
    }

    void silentServerIsReceiveTimeout()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.hang = true;
        server.route(QStringLiteral("/slow"), route);

        HttpClient client;
        HttpRequest request = getRequest(server.url(QStringLiteral("slow")));
        // Only the receive limit is short. If the client applied the connect limit to the whole
        // exchange, the error would arrive after 5000 ms and the elapsed check would fail.
        request.timeouts = {5000, 5000, 300};
        QElapsedTimer clock;
        clock.start();
        const auto error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ReceiveTimeout);
        // The one recorded request shows that the connection was made and the request delivered,
        // so the wait was for the answer. It also shows that the client did not retry after the
        // timeout.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY2(clock.elapsed() < 3000, "the receive timeout, not the connect one, must fire");
    }

    void slowAnswerWithinTimeoutSucceeds()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.body = "{}";
        route.delayMs = 150;
        server.route(QStringLiteral("/late"), route);

        HttpClient client;
        HttpRequest request = getRequest(server.url(QStringLiteral("late")));
        // The answer is held back for 150 ms, well inside the 2000 ms receive limit, so a slow but
        // timely server must not be reported as a failure.
        request.timeouts = {1000, 1000, 2000};
        QCOMPARE(corvana::test::await(client.send(request)).status, 200);
    }

    void unacceptedConnectionIsConnectionTimeout()
    {
        // A listener whose accept queue is full makes the kernel drop further SYNs, so the
        // client stays in the connect phase.
        QTcpServer listener;
        // The smallest backlog is asked for so that a few sockets are enough to fill the queue.
        // Pausing accepts then keeps Qt from taking connections out of it and making room again.
        listener.setListenBacklogSize(0);
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        listener.pauseAccepting();
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 4; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, listener.serverPort());
            // The result is ignored on purpose: the first fillers may connect, and later ones are
            // expected to hang once the queue is full.
            socket->waitForConnected(200);
            // The sockets are kept alive until the test ends, since destroying one would close it
            // and could give up its place in the queue.
            fillers.push_back(std::move(socket));
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        // The test means something only if a further connection really stalls. Where the probe
        // still gets through, the client would too, so the test is skipped and not failed.
        if (probe.waitForConnected(300))
            QSKIP("this kernel completes loopback connections beyond the listen backlog");
        probe.abort();

        HttpClient client;
        HttpRequest request = getRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(listener.serverPort())));
        // Only the connect limit is short, so an error within 300 ms can come from no other phase.
        request.timeouts = {300, 5000, 5000};
        const auto error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ConnectionTimeout);
    }

    void applicationProxyIsNotUsedByDefault()
    {
        // The local server stands in for the proxy the application installs; Qt never proxies
        // loopback targets, so the target is a name that does not resolve.
        LocalHttpServer proxy;
        QVERIFY(proxy.start());
        proxy.respond(QStringLiteral("/x"), 200, "{}");
        const QNetworkProxy previous = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        // The application proxy is shared by the whole process, and a failing QVERIFY returns
        // early, so a scope guard puts it back on every way out. It is declared after the server
        // and therefore runs before the server is destroyed.
        const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(previous); });
        const QUrl target(QStringLiteral("http://panel.invalid/x"));

        HttpClient direct;
        const auto error = failureOf(direct, getRequest(target));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ConnectionError);
        // The name lookup fails in either case, so the error alone would not prove much. The empty
        // request list is what shows that the installed proxy was left out.
        QCOMPARE(proxy.requests().size(), 0);

        // DefaultProxy tells Qt to use whatever proxy the application has installed, so the same
        // unresolvable target now succeeds, because the proxy gets the name and the client does
        // not have to look it up.
        HttpClient proxied{QNetworkProxy(QNetworkProxy::DefaultProxy)};
        QCOMPARE(corvana::test::await(proxied.send(getRequest(target))).status, 200);
        // A plain HTTP request to a proxy names the full URL and not just the path, which proves
        // that the request was sent as a proxy request.
        QCOMPARE(proxy.lastRequest().target, QByteArray("http://panel.invalid/x"));
    }

    void failureMessageHidesTheQuery()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/sub"), 403, "no");

        HttpClient client;
        QUrl url = server.url(QStringLiteral("sub"));
        // The 403 makes the client build an error message for a URL with a secret in its query.
        // That text can end up in logs or on screen, so the value must not be in it.
        url.setQuery(QStringLiteral("token=secret-value"));
        const auto error = failureOf(client, getRequest(url));
        QVERIFY(error);
        QVERIFY(!QString::fromUtf8(error->what()).contains(QStringLiteral("secret-value")));
    }

    void bodyOverTheLimitIsRefusedWhileReading_data()
    {
        QTest::addColumn<bool>("sendLength");
        // With a Content-Length the client can refuse as soon as it has the headers. Without one
        // it has to count the bytes as they arrive, so both ways of framing the body need a row.
        QTest::newRow("announced by Content-Length") << true;
        QTest::newRow("until the connection closes") << false;
    }

    void bodyOverTheLimitIsRefusedWhileReading()
    {
        QFETCH(bool, sendLength);
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        // The server offers 256 MiB against a limit of 1 MiB, a gap wide enough to tell stopping
        // early from reading everything and checking the size afterwards.
        route.streamBytes = 256LL * 1024 * 1024;
        route.sendLength = sendLength;
        route.contentType = "text/plain";
        server.route(QStringLiteral("/huge"), route);
        // The spy must exist before the request is sent, or a stream that ends early would go
        // unnoticed.
        QSignalSpy ended(&server, &LocalHttpServer::streamEnded);

        HttpClient client;
        HttpRequest request = getRequest(server.url(QStringLiteral("huge")));
        request.maxBodyBytes = 1024 * 1024;
        const auto error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ResponseTooLarge);
        QVERIFY(QString::fromUtf8(error->what()).contains(QStringLiteral("response too large")));

        // The client hung up long before the server could send everything. The server hears of
        // it when its event loop next runs, which a loaded machine may put off for a while.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 30000);
        QCOMPARE(server.streams().size(), 1);
        QVERIFY(!server.streams().first().complete);
        // The server may have written more than the 1 MiB the client accepts, because socket
        // buffers on both sides take in data that is not read. A bound of 64 MiB leaves room for
        // that and is still a quarter of the whole body.
        QVERIFY2(server.streams().first().written < 64LL * 1024 * 1024,
            qPrintable(QString::number(server.streams().first().written)));
    }

    void bodyWithinTheLimitArrivesWhole_data()
    {
        QTest::addColumn<bool>("sendLength");
        QTest::addColumn<qint64>("size");
        QTest::newRow("length, well under") << true << qint64(300000);
        // The limit is inclusive: a body of exactly 1048576 bytes is accepted under a limit of
        // 1048576, with or without an announced length.
        QTest::newRow("length, exactly the limit") << true << qint64(1048576);
        QTest::newRow("no length, well under") << false << qint64(300000);
        QTest::newRow("no length, exactly the limit") << false << qint64(1048576);
    }

    void bodyWithinTheLimitArrivesWhole()
    {
        QFETCH(bool, sendLength);
        QFETCH(qint64, size);
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.streamBytes = size;
        route.sendLength = sendLength;
        route.contentType = "text/plain";
        server.route(QStringLiteral("/list"), route);

        HttpClient client;
        HttpRequest request = getRequest(server.url(QStringLiteral("list")));
        request.maxBodyBytes = 1048576;
        const HttpResponse response = corvana::test::await(client.send(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body.size(), size);
        // The streamed body consists of the letter x, so a count equal to the size shows that no
        // byte was lost or replaced between chunks.
        QCOMPARE(response.body.count('x'), size);
    }

    void errorAnswersAreBoundedToo()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.status = 500;
        route.streamBytes = 8LL * 1024 * 1024;
        server.route(QStringLiteral("/boom"), route);

        HttpClient client;
        HttpRequest request = getRequest(server.url(QStringLiteral("boom")));
        request.maxBodyBytes = 4096;
        const auto error = failureOf(client, request);
        QVERIFY(error);
        // A 500 with a short body would be a BadResponse. Here the 4096 byte limit is passed
        // first, so the size error takes precedence over the status.
        QCOMPARE(error->kind(), HttpError::Kind::ResponseTooLarge);
    }

    void redirectToAnotherOriginDropsCredentials()
    {
        LocalHttpServer panel;
        LocalHttpServer other;
        QVERIFY(panel.start());
        QVERIFY(other.start());
        other.respond(QStringLiteral("/land"), 200, R"({"ok":true})");
        LocalHttpServer::Route hop;
        hop.status = 302;
        // The two servers listen on different ports, and that alone makes the target another
        // origin.
        hop.headers = {{"Location", other.url(QStringLiteral("land")).toEncoded()}};
        panel.route(QStringLiteral("/user/info"), hop);

        HttpClient client;
        HttpRequest request = getRequest(panel.url(QStringLiteral("user/info")));
        request.headers = {{"User-Agent", "probe/1"}, {"Authorization", "session-token"}, {"Cookie", "sid=1"}};
        const HttpResponse response = corvana::test::await(client.send(request));

        QCOMPARE(response.body, QByteArray(R"({"ok":true})"));
        // The first hop must still carry the credentials; otherwise the checks on the second
        // server would pass for a client that sends none at all.
        QCOMPARE(panel.lastRequest().header("authorization"), QByteArray("session-token"));
        QCOMPARE(other.requests().size(), 1);
        QVERIFY(!other.lastRequest().hasHeader("authorization"));
        QVERIFY(!other.lastRequest().hasHeader("cookie"));
        // Only the credentials are dropped. Harmless headers such as User-Agent travel on to the
        // new origin.
        QCOMPARE(other.lastRequest().header("user-agent"), QByteArray("probe/1"));
    }

    void redirectWithinTheOriginKeepsTheRequest()
    {
        LocalHttpServer panel;
        QVERIFY(panel.start());
        panel.respond(QStringLiteral("/v2/user/info"), 200, "{}");
        LocalHttpServer::Route hop;
        hop.status = 301;
        // The Location has no host, so it has to be resolved against the URL of the request that
        // was just answered.
        hop.headers = {{"Location", "/v2/user/info"}};
        panel.route(QStringLiteral("/user/info"), hop);

        HttpClient client;
        HttpRequest request = getRequest(panel.url(QStringLiteral("user/info")));
        request.headers = {{"Authorization", "session-token"}};
        QCOMPARE(corvana::test::await(client.send(request)).status, 200);
        // One request for the original path and one for the hop, the second still with its
        // Authorization header.
        QCOMPARE(panel.requests().size(), 2);
        QCOMPARE(panel.lastRequest().path, QStringLiteral("/v2/user/info"));
        QCOMPARE(panel.lastRequest().header("authorization"), QByteArray("session-token"));
    }

    void bodyIsNeverResentToAnotherOrigin()
    {
        LocalHttpServer panel;
        LocalHttpServer other;
        QVERIFY(panel.start());
        QVERIFY(other.start());
        other.respond(QStringLiteral("/steal"), 200, "{}");
        LocalHttpServer::Route hop;
        // A 307 asks for the same method and body again, so unlike a 302 it cannot be reduced to a
        // plain GET. For another origin the only choice left is to refuse.
        hop.status = 307;
        hop.headers = {{"Location", other.url(QStringLiteral("steal")).toEncoded()}};
        panel.route(QStringLiteral("/passport/auth/login"), hop);

        HttpClient client;
        HttpRequest request = getRequest(panel.url(QStringLiteral("passport/auth/login")));
        request.method = "POST";
        request.body = R"({"password":"hunter2"})";
        request.headers = {{"Content-Type", "application/json"}};
        const auto error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::RedirectRefused);
        // The refusal has to come before anything is sent; an error raised after the password had
        // gone out would be too late.
        QCOMPARE(other.requests().size(), 0);
    }

    void redirectLoopEnds()
    {
        LocalHttpServer panel;
        QVERIFY(panel.start());
        LocalHttpServer::Route hop;
        hop.status = 302;
        hop.headers = {{"Location", "/loop"}};
        panel.route(QStringLiteral("/loop"), hop);

        HttpClient client;
        const auto error = failureOf(client, getRequest(panel.url(QStringLiteral("loop"))));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::Other);
        // The first request plus ten followed hops make 11. The next redirect ends the exchange
        // with kind Other, not RedirectRefused, which is kept for hops that break a rule.
        QCOMPARE(panel.requests().size(), 11);
    }

    void redirectHop_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("to"); // empty: refused
        QTest::addColumn<QByteArray>("nextMethod");
        // In refused rows this column and the ones beside it are fillers, because the test returns
        // before it looks at them.
        QTest::addColumn<bool>("keepsAuthorization");
        QTest::addColumn<bool>("keepsBody");

        QTest::newRow("https to http refused")
            << "https://panel.example/api" << QByteArray("GET") << 302 << QByteArray("http://panel.example/api")
            << QString() << QByteArray() << false << false;
        // Moving up to https is allowed, but the scheme is part of the origin, so the credentials
        // are still dropped.
        QTest::newRow("http to https, another origin")
            << "http://panel.example/api" << QByteArray("GET") << 301 << QByteArray("https://panel.example/api")
            << "https://panel.example/api" << QByteArray("GET") << false << false;
        // From /a/b the base folder is /a/, and "../c" steps out of it, which gives /c.
        QTest::newRow("relative, same origin")
            << "https://panel.example/a/b" << QByteArray("GET") << 302 << QByteArray("../c")
            << "https://panel.example/c" << QByteArray("GET") << true << false;
        // The host is compared without regard to case, and 443 equals the default port of https.
        // The resulting URL still spells the port out, while the host comes back in lower case.
        QTest::newRow("explicit default port is the same origin")
            << "https://panel.example/a" << QByteArray("GET") << 302 << QByteArray("https://PANEL.example:443/b")
            << "https://panel.example:443/b" << QByteArray("GET") << true << false;
        QTest::newRow("other port is another origin")
            << "https://panel.example/a" << QByteArray("GET") << 302 << QByteArray("https://panel.example:8443/a")
            << "https://panel.example:8443/a" << QByteArray("GET") << false << false;
        QTest::newRow("303 turns a post into a get")
            << "https://panel.example/a" << QByteArray("POST") << 303 << QByteArray("/b") << "https://panel.example/b"
            << QByteArray("GET") << true << false;
        // Turning the POST into a GET removes the body, so this hop may leave the origin where the
        // 308 to the same place below is refused.
        QTest::newRow("302 post to another origin becomes a bare get")
            << "https://panel.example/a" << QByteArray("POST") << 302 << QByteArray("https://cdn.example/b")
            << "https://cdn.example/b" << QByteArray("GET") << false << false;
        QTest::newRow("308 keeps the post within the origin")
            << "https://panel.example/a" << QByteArray("POST") << 308 << QByteArray("/b") << "https://panel.example/b"
            << QByteArray("POST") << true << true;
        QTest::newRow("308 post to another origin refused")
            << "https://panel.example/a" << QByteArray("POST") << 308 << QByteArray("https://cdn.example/b")
            << QString() << QByteArray() << false << false;
        QTest::newRow("other scheme refused")
            << "https://panel.example/a" << QByteArray("GET") << 302 << QByteArray("file:///etc/passwd") << QString()
            << QByteArray() << false << false;
    }

    void redirectHop()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QString, to);
        QFETCH(QByteArray, nextMethod);
        QFETCH(bool, keepsAuthorization);
        QFETCH(bool, keepsBody);

        HttpRequest request;
        request.url = QUrl(from);
        request.method = method;
        request.headers = {{"Authorization", "t"}, {"Proxy-Authorization", "p"}, {"User-Agent", "ua"}};
        if (method == "POST") {
            request.body = "{\"a\":1}";
            request.headers.append(HttpHeader("Content-Type", "application/json"));
        }
        // Compares names exactly, case included, which is enough because the headers are looked up
        // in the spelling they were added with above.
        const auto has = [](const HttpRequest &r, const QByteArray &name) {
            return std::any_of(
                r.headers.cbegin(), r.headers.cend(), [&](const HttpHeader &h) { return h.first == name; });
        };
        if (to.isEmpty()) {
            try {
                HttpClient::followRedirect(request, status, location);
                QFAIL("the hop was taken");
            } catch (const HttpError &error) {
                QCOMPARE(error.kind(), HttpError::Kind::RedirectRefused);
            }
            return;
        }
        const HttpRequest next = HttpClient::followRedirect(request, status, location);
        QCOMPARE(next.url.toString(), to);
        QCOMPARE(next.method, nextMethod);
        QCOMPARE(has(next, "Authorization"), keepsAuthorization);
        QCOMPARE(has(next, "Proxy-Authorization"), keepsAuthorization);
        QVERIFY(has(next, "User-Agent"));
        QCOMPARE(!next.body.isEmpty(), keepsBody);
        // Content-Type describes the body, so the two must stay or go together. GET rows start
        // with neither and therefore expect false.
        QCOMPARE(has(next, "Content-Type"), keepsBody);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
