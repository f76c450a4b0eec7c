// The control-API transport against a scripted loopback peer: the ways an answer can be
// framed, the ways it can fail, and many calls open at once (a speed test opens one per node).

#include "services/singbox/controller_http.h"
#include "support/local_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace corvana;
using corvana::test::LocalHttpServer;

namespace {

// Both time limits are a generous five seconds, so a slow machine does not fail a call that should
// succeed. failures() lowers the head limit when it wants the time to run out.
ControllerHttp::Request requestTo(quint16 port, const QByteArray &target)
{
    ControllerHttp::Request request;
    request.port = port;
    request.target = target;
    request.headTimeoutMs = 5000;
    request.bodyTimeoutMs = 5000;
    return request;
}

// Answers every connection with fixed bytes as soon as the request head is in, then closes.
class RawPeer : public QTcpServer
{
public:
    explicit RawPeer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained until nextPendingConnection() returns null.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request head may arrive in pieces. Each socket collects its own bytes, and
                    // nothing is answered until the blank line that ends the head is among them.
                    m_heads[socket] += socket->readAll();
                    if (!m_heads[socket].contains("\r\n\r\n"))
                        return;
                    socket->write(m_answer);
                    // disconnectFromHost() closes only after the pending bytes are written, so the
                    // peer's whole answer goes out before the connection ends.
                    socket->disconnectFromHost();
                });
            }
        });
    }

private:
    QByteArray m_answer;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

} // namespace

class TestControllerHttp : public QObject
{
    Q_OBJECT

private slots:
    // How the answer is framed decides where its body ends; a peer that says more than it
    // sends must fail the call, not hand back a short body.
    void framing_data()
    {
        // Where fails is true, status and body are placeholders: framing() returns before it
        // compares them.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");

        // clang-format off
        QTest::newRow("content-length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"delay\":42}")
            << 200 << QByteArray("{\"delay\":42}") << false;
        // Nine bytes follow the head but four are announced, so the body is "abcd" and the rest
        // must not leak into it.
        QTest::newRow("content-length, extra bytes ignored")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA")
            << 200 << QByteArray("abcd") << false;
        // Chunks of 5 and 3 bytes join to the 8-byte body {"a":12}. The ";x=y" after the second
        // size is an extension and must not upset the reading of the number.
        QTest::newRow("chunked, with an extension")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n3;x=y\r\n12}\r\n0\r\n\r\n")
            << 200 << QByteArray("{\"a\":12}") << false;
        // With neither a length nor chunks announced, the close is the regular end of the body and
        // not an error.
        QTest::newRow("ended by closing")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nuntil the peer closes")
            << 200 << QByteArray("until the peer closes") << false;
        QTest::newRow("204 without a body")
            << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 204 << QByteArray() << false;
        QTest::newRow("error status keeps its body")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
            << 404 << QByteArray("not found") << false;
        // 20 of the announced 100 bytes arrive before the close. The same close that ends the body
        // in the row without a length is a failure here.
        QTest::newRow("shorter than announced")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly twenty bytes...")
            << 0 << QByteArray() << true;
        // Chunk sizes are hexadecimal: 10 announces 16 bytes, and only the 5 of "short" arrive.
        QTest::newRow("chunked, cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort")
            << 0 << QByteArray() << true;
        // The blank line completes the head, so the call has to fail on the status line itself and
        // not on a head that is cut short.
        QTest::newRow("not HTTP")
            << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << 0 << QByteArray() << true;
        QTest::newRow("closed before any answer") << QByteArray() << 0 << QByteArray() << true;
        // clang-format on
    }

    void framing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        RawPeer peer(answer);
        // Port 0 lets the system pick a free port, so serverPort() is meaningful only after
        // listen() has succeeded.
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        const ControllerHttp::Request request = requestTo(peer.serverPort(), "/proxies/a");
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(ControllerHttpError, test::await(ControllerHttp::send(request)));
            return;
        }
        const ControllerResponse response = test::await(ControllerHttp::send(request));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
    }

    // Larger than one read: the body arrives over several reads.
    void largeBody()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.respond(QStringLiteral("/configs"), 200, QByteArray(300 * 1024, 'x'));
        ControllerHttp::Request request = requestTo(server.port(), "/configs");
        request.headers = {{"Authorization", "Bearer s3"}};
        const ControllerResponse response = test::await(ControllerHttp::send(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray(300 * 1024, 'x'));
        // The request spells the name "Authorization" and the lookup uses lower case, as header
        // names do not depend on case.
        QCOMPARE(server.lastRequest().header("authorization"), QByteArray("Bearer s3"));
    }

    void putSendsItsBody()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.status = 204;
        server.route(QStringLiteral("/proxies/select"), route);
        ControllerHttp::Request request = requestTo(server.port(), "/proxies/select");
        request.method = "PUT";
        request.body = R"({"name":"节点 1"})";
        QCOMPARE(test::await(ControllerHttp::send(request)).status, 204);
        QCOMPARE(server.lastRequest().body, QByteArray(R"({"name":"节点 1"})"));
        // The length counts UTF-8 bytes, not characters: the text has 15 characters, but the two
        // Chinese ones take 3 bytes each, which makes 19.
        QCOMPARE(server.lastRequest().header("content-length"), QByteArray("19"));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("no answer within the head time") << false;
    }

    void failures()
    {
        QFETCH(bool, refused);
        LocalHttpServer server;
        QVERIFY(server.start());
        LocalHttpServer::Route route;
        route.hang = true;
        server.route(QStringLiteral("/x"), route);
        // The refused row goes to a port other than the server's, so the hanging route matters
        // only to the other row, where the connection succeeds and no head follows.
        ControllerHttp::Request request
            = requestTo(refused ? LocalHttpServer::refusingPort() : server.port(), QByteArrayLiteral("/x"));
        // Shortened from 5000 ms so that the row with the silent server ends quickly.
        request.headTimeoutMs = 300;
        QVERIFY_THROWS_EXCEPTION(ControllerHttpError, test::await(ControllerHttp::send(request)));
    }

    // A speed test opens one call per node at once; every one of them gets its own answer.
    void manyCallsAtOnce()
    {
        LocalHttpServer server;
        QVERIFY(server.start());
        constexpr int kCalls = 300;
        // Each path gets a body of its own, such as "21" for n3, so an answer handed to the wrong
        // call shows up in the comparison.
        for (int i = 0; i < kCalls; ++i)
            server.respond(QStringLiteral("/proxies/n%1").arg(i), 200, QByteArray::number(i * 7));
        // A QCoro task starts running when it is created, so the requests are under way together
        // before the first one is awaited. Tasks can be moved but not copied, hence the std::move
        // when each is awaited.
        std::vector<QCoro::Task<ControllerResponse>> calls;
        for (int i = 0; i < kCalls; ++i)
            calls.push_back(ControllerHttp::send(requestTo(server.port(), "/proxies/n" + QByteArray::number(i))));
        for (int i = 0; i < kCalls; ++i) {
            const ControllerResponse response = test::await(std::move(calls[std::size_t(i)]));
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, QByteArray::number(i * 7));
        }
    }
};

QTEST_GUILESS_MAIN(TestControllerHttp)
#include "tst_controller_http.moc"
