#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace corvana {

using HttpHeader = std::pair<QByteArray, QByteArray>;

// Milliseconds; 0 waits without limit.
struct HttpTimeouts {
    int connectMs = 10000;
    int sendMs = 10000;
    int receiveMs = 10000;
};

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    QList<HttpHeader> headers;
    QByteArray body;
    HttpTimeouts timeouts;
};

struct HttpResponse {
    int status = 0;
    QList<HttpHeader> headers;
    QByteArray body;
    // The media type as sent, parameters included ("application/json; charset=utf-8").
    QString contentType;

    // First header of that name, compared without case.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
};

class HttpError : public std::runtime_error
{
public:
    enum class Kind { ConnectionTimeout, SendTimeout, ReceiveTimeout, ConnectionError, BadResponse, Other };

    HttpError(Kind kind, const QString &message, std::optional<HttpResponse> response = std::nullopt);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // Present for BadResponse: the answer whose status was outside 200–299.
    [[nodiscard]] const std::optional<HttpResponse> &response() const { return m_response; }

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    std::optional<HttpResponse> m_response;
};

// The one HTTP layer of the client: completes with a 2xx answer or throws HttpError.
// The client must outlive the calls it has in flight.
class HttpClient
{
public:
    // Panel and discovery traffic must not follow the system proxy: once connected, the
    // application points the system proxy at its own local core, and routing the panel
    // through that core would fail whenever the core is down or loops back to itself.
    explicit HttpClient(const QNetworkProxy &proxy = QNetworkProxy(QNetworkProxy::NoProxy));
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request);

    [[nodiscard]] QNetworkProxy proxy() const;

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

} // namespace corvana
