/*
 * Sends one HTTP/1.1 request over a fresh TCP socket and returns the status and body as a
 * coroutine result. The send loop gathers raw bytes until the blank line ends the head, parses
 * that head, then uses its length or chunked flag to tell when the body is complete. Connection
 * failures, time-outs and broken answers are thrown as ControllerHttpError, while an HTTP error
 * status such as 404 is returned like any other. The parsing helpers keep no state and work on
 * whole buffers.
 */
#include "services/singbox/controller_http.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoroiodevice.h>
#include <qcoro/qcorosignal.h>

#include <optional>

namespace corvana {

namespace {

// The parts of a response head that decide where the body ends. An empty contentLength means no
// usable length was given, which differs from a length of 0.
struct Head
{
    int status = 0;
    std::optional<qsizetype> contentLength;
    bool chunked = false;
};

// Expects the bytes before the blank line. Splitting on the line feed leaves a carriage return on
// each line, which trimming removes. "HTTP/1.1 204 No Content" gives status 204.
std::optional<Head> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1."))
        return std::nullopt;
    bool ok = false;
    Head parsed;
    parsed.status = statusLine[1].toInt(&ok);
    if (!ok)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // A negative or non-numeric length is ignored rather than failing the whole head.
            const qsizetype length = value.toLongLong(&ok);
            if (ok && length >= 0)
                parsed.contentLength = length;
        } else if (name == "transfer-encoding") {
            parsed.chunked = value.toLower().contains("chunked");
        }
    }
    return parsed;
}

// Whether a complete chunked body has arrived (the zero-size chunk and its blank line).
bool chunkedComplete(const QByteArray &body)
{
    // A malformed body looks the same as an unfinished one here, so send keeps reading until the
    // connection closes or the body deadline passes.
    return ControllerHttp::decodeChunked(body).has_value();
}

} // namespace

std::pair<QString, quint16> ControllerHttp::splitAddress(const QString &address)
{
    // The last colon is the separator, so "[::1]:80" splits into "[::1]" and 80.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {address, 0};
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    return {address.left(colon), ok && port <= 65535 ? quint16(port) : quint16(0)};
}

// For "4\r\nWiki\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3 and the next
// size line at 9; size 0 then ends the loop with "Wiki".
std::optional<QByteArray> ControllerHttp::decodeChunked(const QByteArray &body)
{
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = body.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return std::nullopt;
        QByteArray sizeText = body.mid(pos, lineEnd - pos);
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return std::nullopt;
        pos = lineEnd + 2;
        if (size == 0)
            return body.indexOf("\r\n", pos) >= 0 ? std::optional<QByteArray>(out) : std::nullopt;
        // Both the data and its closing CRLF must have arrived before the chunk counts.
        if (body.size() < pos + size + 2)
            return std::nullopt;
        out += body.mid(pos, size);
        pos += size + 2;
    }
}

// The request is taken by value so that it lives in the coroutine frame across every suspension.
QCoro::Task<ControllerResponse> ControllerHttp::send(Request request)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QDeadlineTimer headDeadline(request.headTimeoutMs);
    // Unbuffered: a request of a few hundred bytes goes straight to the kernel and the answer
    // is read straight from it. A buffered socket reserves a 32 KB write chunk per call, and a
    // speed test opens one call per node at once: a thousand nodes left 32 MB of freed but
    // scattered heap behind in the client.
    socket.connectToHost(request.host, request.port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    // Waits on the state itself: a refused connection must fail at once, not at the deadline.
    while (socket.state() != QAbstractSocket::ConnectedState) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            throw ControllerHttpError(socket.errorString());
        if (headDeadline.hasExpired())
            throw ControllerHttpError(QStringLiteral("connection timed out"));
        // The deadline can run out after the check above, leaving 0 ms, so the wait is at least 1
        // ms and the loop then checks again.
        co_await qCoro(&socket, &QAbstractSocket::stateChanged,
            std::chrono::milliseconds(std::max<qint64>(1, headDeadline.remainingTime())));
    }

    QByteArray out = request.method + ' ' + request.target + " HTTP/1.1\r\nHost: " + request.host.toUtf8() + ':'
        + QByteArray::number(request.port) + "\r\nConnection: close\r\nAccept: application/json\r\n";
    for (const auto &[name, value] : request.headers)
        out += name + ": " + value + "\r\n";
    // These methods announce a length even for an empty body, so the server knows that nothing
    // follows.
    if (!request.body.isEmpty() || request.method == "PUT" || request.method == "PATCH" || request.method == "POST")
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "\r\n" + request.body;
    socket.write(out);

    QByteArray received;
    std::optional<Head> head;
    qsizetype bodyStart = 0;
    QDeadlineTimer bodyDeadline;
    for (;;) {
        if (head) {
            const QByteArray body = received.mid(bodyStart);
            // Chunked framing wins over a length. With neither, this stays false and the close of
            // the connection ends the body.
            if (head->chunked ? chunkedComplete(body) : head->contentLength && body.size() >= *head->contentLength)
                break;
        }
        // Bytes that arrived before the peer closed are still read out before the loop ends.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        const QDeadlineTimer &deadline = head ? bodyDeadline : headDeadline;
        if (deadline.hasExpired())
            throw ControllerHttpError(head ? QStringLiteral("timed out reading the answer")
                                           : QStringLiteral("no answer within %1 ms").arg(request.headTimeoutMs));
        const QByteArray chunk
            = co_await qCoro(socket).readAll(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        received += chunk;
        if (!head) {
            // Searches everything received so far, because the blank line may be split across two
            // reads.
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end >= 0) {
                head = parseHead(received.left(end));
                if (!head)
                    throw ControllerHttpError(QStringLiteral("malformed answer"));
                // The same read may already hold the start of the body, which begins after the
                // four separator bytes.
                bodyStart = end + 4;
                bodyDeadline = QDeadlineTimer(request.bodyTimeoutMs);
                // No body can follow these, and the connection may stay open.
                if (head->status == 204 || head->status == 304 || request.method == "HEAD")
                    co_return ControllerResponse{head->status, {}};
            }
        }
    }
    if (!head)
        throw ControllerHttpError(QStringLiteral("connection closed before an answer"));
    QByteArray body = received.mid(bodyStart);
    if (head->chunked) {
        // The loop may also have ended because the connection closed, so completeness is checked
        // again here.
        std::optional<QByteArray> decoded = decodeChunked(body);
        if (!decoded)
            throw ControllerHttpError(QStringLiteral("answer cut short"));
        body = std::move(*decoded);
    } else if (head->contentLength) {
        if (body.size() < *head->contentLength)
            throw ControllerHttpError(QStringLiteral("answer cut short"));
        // Bytes beyond the announced length are dropped: with a length of 5 and 7 bytes received,
        // the last two go.
        body.truncate(*head->contentLength);
    }
    co_return ControllerResponse{head->status, body};
}

} // namespace corvana
