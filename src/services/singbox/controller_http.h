#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <utility>

namespace corvana {

// A failed call to the core's control API: no connection, a time-out, or a broken answer.
class ControllerHttpError : public std::runtime_error
{
public:
    explicit ControllerHttpError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

struct ControllerResponse
{
    int status = 0;
    QByteArray body;
};

// HTTP/1.1 to the core's control API on the loopback: one connection per call, never through
// any proxy. QNetworkAccessManager would queue calls beyond six per host, which turns a
// latency test of a few hundred nodes (all started at once) into minutes.
class ControllerHttp
{
public:
    struct Request
    {
        QByteArray method = QByteArrayLiteral("GET");
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        // Path and query, already encoded.
        QByteArray target;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Connecting, sending and receiving the response head must finish within this time.
        int headTimeoutMs = 3000;
        // Reading the body once the head has arrived.
        int bodyTimeoutMs = 10000;
    };

    static QCoro::Task<ControllerResponse> send(Request request);

    // "127.0.0.1:12440" → host and port; no port (0) when the text has none.
    static std::pair<QString, quint16> splitAddress(const QString &address);

    // Decodes a chunked transfer body; no value when it is cut short or malformed.
    static std::optional<QByteArray> decodeChunked(const QByteArray &body);
};

} // namespace corvana
