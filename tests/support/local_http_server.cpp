/*
 * Plays the server side of HTTP on a loopback port, driven by Qt signals, so the thread's event
 * loop has to run for anything to be answered. Bytes of each socket gather in a buffer until a
 * whole request is there; it is then recorded and matched with its route. The route decides
 * whether the answer goes out at once, after a delay, on releaseHeld() or not at all. An answer is
 * either one complete write or a paced stream, and the server closes the connection after it.
 */
#include "support/local_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace corvana::test {

namespace {

// Codes outside this list still get a phrase, so a route with 204 answers "HTTP/1.1 204 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
}

bool LocalHttpServer::start()
{
    // Port 0 lets the system choose, so port() and url() are of use only after this has succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString &path) const
{
    // The slash is added here: url("a/b") leads to the route registered as "/a/b". The path is
    // filled in last, so a "%20" in it is not taken for a place marker.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(path));
}

// Replaces the path's whole route, so a delay, hold or extra header set earlier goes back to its
// default.
void LocalHttpServer::respond(const QString &path, int status, const QByteArray &body, const QByteArray &contentType)
{
    Route r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    route(path, r);
}

quint16 LocalHttpServer::refusingPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The number has to be read before close(), which resets it. Nothing reserves the port
    // afterwards.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LocalHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        ++m_open;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            // Buffers are keyed by the socket's address; a leftover entry could be picked up by a
            // later socket at the same address. The socket is still emitting here, hence
            // deleteLater().
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadable(QTcpSocket *socket)
{
    // A request may arrive in pieces. Until it is complete the bytes stay here, and the next
    // readyRead parses them again from the start.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Recorded rec;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    rec.method = requestLine.value(0);
    rec.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            rec.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = rec.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd at 100 and a length of 20, 124 bytes
    // are needed.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    rec.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);

    const QUrl target(QString::fromLatin1(rec.target));
    rec.path = target.path();
    rec.query = QUrlQuery(target);
    m_requests.append(rec);
    // Sent after the request is recorded and before the route is looked up, so a directly
    // connected slot can read the request and still change its answer.
    emit requestRead();

    const auto it = m_routes.constFind(rec.path);
    Route route = it != m_routes.constEnd() ? *it : Route{404, "text/plain", "not found", {}, 0, false};
    // hang wins over held, and held over delayMs: a held route is answered on release without its
    // delay.
    if (route.hang)
        return;
    if (route.held) {
        m_held.append({QPointer<QTcpSocket>(socket), route});
        return;
    }
    // With the socket as context, the timer's call is dropped when the socket is deleted first.
    if (route.delayMs > 0) {
        QTimer::singleShot(route.delayMs, socket, [this, socket, route] { answer(socket, route); });
        return;
    }
    answer(socket, route);
}

void LocalHttpServer::releaseHeld()
{
    // The list is emptied before answering, so no request is answered twice and one held meanwhile
    // waits for the next call.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, route] : held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            answer(socket, route);
    }
}

void LocalHttpServer::answer(QTcpSocket *socket, const Route &route)
{
    ++m_answered;
    emit answered();
    // A streamed answer uses neither the route's body nor its extra headers.
    if (route.streamBytes > 0) {
        stream(socket, route);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason(route.status) + "\r\n";
    if (!route.contentType.isEmpty())
        out += "Content-Type: " + route.contentType + "\r\n";
    for (const auto &[name, value] : route.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += route.body;
    socket->write(out);
    // Closes only after the queued bytes have been written.
    socket->disconnectFromHost();
}

void LocalHttpServer::stream(QTcpSocket *socket, const Route &route)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason(route.status) + "\r\n";
    if (!route.contentType.isEmpty())
        head += "Content-Type: " + route.contentType + "\r\n";
    if (route.sendLength)
        head += "Content-Length: " + QByteArray::number(route.streamBytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    // Later streams may make the list reallocate, so the callbacks keep an index and not a
    // reference.
    const qsizetype index = m_streams.size();
    m_streams.append(Stream{route.streamBytes, 0, false});
    const QByteArray chunk(64 * 1024, 'x');
    // Shared by the copies of finish in the three connections below. The first report counts:
    // after a full stream the server's own disconnect also calls finish(false), which must not
    // undo it.
    auto ended = std::make_shared<bool>(false);
    const auto finish = [this, index, ended](bool complete) {
        if (*ended)
            return;
        *ended = true;
        m_streams[index].complete = complete;
        emit streamEnded();
    };
    // Keeps at most a few chunks queued in the socket: the kernel's buffers and the
    // client's reading set the pace.
    const auto pump = [this, socket, index, chunk, finish] {
        Stream &s = m_streams[index];
        // At most 256 KiB are queued before another chunk is added. A total of 100000 bytes goes
        // out as 65536 and then 34464.
        while (s.written < s.total && socket->bytesToWrite() < 4 * chunk.size()) {
            const qint64 n = std::min<qint64>(chunk.size(), s.total - s.written);
            socket->write(chunk.constData(), n);
            s.written += n;
        }
        // Complete means that the socket's queue has drained into the system, not that the client
        // has read it all.
        if (s.written >= s.total && socket->bytesToWrite() == 0) {
            finish(true);
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, pump);
    connect(socket, &QTcpSocket::disconnected, this, [finish] { finish(false); });
    connect(socket, &QTcpSocket::errorOccurred, this, [finish] { finish(false); });
    pump();
}

} // namespace corvana::test
