#include "services/http_client.h"
#include "support/local_http_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

using namespace corvana;
using corvana::test::LocalHttpServer;

namespace {

HttpRequest getRequest(const QUrl &url, int timeoutMs = 5000)
{
    HttpRequest request;
    request.url = url;
    request.timeouts = {timeoutMs, timeoutMs, timeoutMs};
    return request;
}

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
        HttpRequest request = getRequest(server.url(QStringLiteral("ok")));
        request.headers = {{"User-Agent", "probe/1"}, {"Authorization", "abc"}};
        const HttpResponse response = corvana::test::await(client.send(request));

        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray(R"({"data":[1,2]})"));
        QCOMPARE(response.contentType, QStringLiteral("application/json; charset=utf-8"));
        QCOMPARE(response.header("x-probe").value_or(QByteArray()), QByteArray("yes"));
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
        QCOMPARE(corvana::test::await(client.send(request)).status, 201);
        QCOMPARE(server.lastRequest().method, QByteArray("POST"));
        QCOMPARE(server.lastRequest().body, QByteArray(R"({"a":1})"));
        QCOMPARE(server.lastRequest().header("content-type"), QByteArray("application/json"));
    }

    void badResponseCarriesTheAnswer()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/user/info"), 401, R"({"message":"expired"})");

        HttpClient client;
        const auto error = failureOf(client, getRequest(server.url(QStringLiteral("user/info"))));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::BadResponse);
        QVERIFY(error->response());
        QCOMPARE(error->response()->status, 401);
        QCOMPARE(error->response()->body, QByteArray(R"({"message":"expired"})"));
        QCOMPARE(error->response()->contentType, QStringLiteral("application/json"));
    }

    void serverErrorIsBadResponse()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/boom"), 500, "oops", "text/plain");

        HttpClient client;
        const auto error = failureOf(client, getRequest(server.url(QStringLiteral("boom"))));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::BadResponse);
        QCOMPARE(error->response()->body, QByteArray("oops"));
    }

    void refusedConnectionIsConnectionError()
    {
        HttpClient client;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(LocalHttpServer::refusingPort()));
        const auto error = failureOf(client, getRequest(url));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ConnectionError);
        QVERIFY(!error->response());
    }

    void unknownHostIsConnectionError()
    {
        HttpClient client;
        const auto error = failureOf(client, getRequest(QUrl(QStringLiteral("http://no-such-host.invalid/x"))));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ConnectionError);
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
        request.timeouts = {5000, 5000, 300};
        QElapsedTimer clock;
        clock.start();
        const auto error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ReceiveTimeout);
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
        request.timeouts = {1000, 1000, 2000};
        QCOMPARE(corvana::test::await(client.send(request)).status, 200);
    }

    void unacceptedConnectionIsConnectionTimeout()
    {
        // A listener whose accept queue is full makes the kernel drop further SYNs, so the
        // client stays in the connect phase.
        QTcpServer listener;
        listener.setListenBacklogSize(0);
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        listener.pauseAccepting();
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 4; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, listener.serverPort());
            socket->waitForConnected(200);
            fillers.push_back(std::move(socket));
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (probe.waitForConnected(300))
            QSKIP("this kernel completes loopback connections beyond the listen backlog");
        probe.abort();

        HttpClient client;
        HttpRequest request = getRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(listener.serverPort())));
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
        const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(previous); });
        const QUrl target(QStringLiteral("http://panel.invalid/x"));

        HttpClient direct;
        const auto error = failureOf(direct, getRequest(target));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::ConnectionError);
        QCOMPARE(proxy.requests().size(), 0);

        HttpClient proxied{QNetworkProxy(QNetworkProxy::DefaultProxy)};
        QCOMPARE(corvana::test::await(proxied.send(getRequest(target))).status, 200);
        QCOMPARE(proxy.lastRequest().target, QByteArray("http://panel.invalid/x"));
    }

    void failureMessageHidesTheQuery()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/sub"), 403, "no");

        HttpClient client;
        QUrl url = server.url(QStringLiteral("sub"));
        url.setQuery(QStringLiteral("token=secret-value"));
        const auto error = failureOf(client, getRequest(url));
        QVERIFY(error);
        QVERIFY(!QString::fromUtf8(error->what()).contains(QStringLiteral("secret-value")));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
