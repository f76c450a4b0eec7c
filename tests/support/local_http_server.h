#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

class QTcpSocket;

namespace corvana::test {

// A small HTTP/1.1 peer on 127.0.0.1 for client tests: one scripted answer per path,
// optional delay or silence, and a record of every request it read.
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Route
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        // Reads the request, then never answers.
        bool hang = false;
        // When positive, the body is this many filler bytes, written only as fast as the
        // client takes them, so a client that stops reading stops the sending too.
        qint64 streamBytes = 0;
        // Without it the body simply ends when the server closes the connection.
        bool sendLength = true;
        // Reads the request and answers only when the test calls releaseHeld(): an order
        // of answers that no timing decides.
        bool held = false;
    };

    // How a streamed body ended: every byte written, or the client closed the connection
    // before that.
    struct Stream
    {
        qint64 total = 0;
        qint64 written = 0;
        bool complete = false;
    };

    struct Recorded
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        [[nodiscard]] bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
        [[nodiscard]] QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit LocalHttpServer(QObject *parent = nullptr);

    // Listens on an ephemeral loopback port; false when that fails.
    bool start();
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QUrl url(const QString &path = QString()) const;

    // Paths are matched without the query; unknown paths answer 404.
    void route(const QString &path, const Route &route) { m_routes.insert(path, route); }
    void respond(
        const QString &path, int status, const QByteArray &body, const QByteArray &contentType = "application/json");

    [[nodiscard]] const QList<Recorded> &requests() const { return m_requests; }
    [[nodiscard]] Recorded lastRequest() const { return m_requests.isEmpty() ? Recorded{} : m_requests.last(); }
    [[nodiscard]] int connectionCount() const { return m_connections; }
    // Connections not closed yet by either side.
    [[nodiscard]] int openConnections() const { return m_open; }
    // Answers begun so far.
    [[nodiscard]] int answeredCount() const { return m_answered; }
    // Answers every held request still connected.
    void releaseHeld();
    [[nodiscard]] const QList<Stream> &streams() const { return m_streams; }

    // A loopback port with nothing listening, so connecting to it is refused.
    static quint16 refusingPort();

signals:
    void requestRead();
    void answered();
    void streamEnded();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Route &route);
    void stream(QTcpSocket *socket, const Route &route);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Recorded> m_requests;
    QList<Stream> m_streams;
    int m_connections = 0;
    int m_answered = 0;
    int m_open = 0;
    QList<std::pair<QPointer<QTcpSocket>, Route>> m_held;
};

// Runs a task to completion and returns its value or rethrows its exception; QCoro 0.8's
// waitFor never returns when the task throws.
template <typename T> T await(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    std::optional<T> value;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

inline void await(QCoro::Task<> task)
{
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvana::test
