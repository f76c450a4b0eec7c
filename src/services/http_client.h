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
struct HttpTimeouts
{
    int connectMs = 10000;
    int sendMs = 10000;
    int receiveMs = 10000;
};

// The most each kind of outside answer may hold, in bytes. A body is refused while it is
// being read, as soon as its announced length or the bytes received pass the limit, so a
// hostile or broken server cannot make the client hold more than about this much.
struct BodyLimits
{
    static constexpr qint64 kKiB = 1024;
    static constexpr qint64 kMiB = 1024 * kKiB;

    static constexpr qint64 panel = 4 * kMiB;
    // DNS-over-HTTPS answers, published endpoint lists and endpoint probes.
    static constexpr qint64 discovery = 256 * kKiB;
    static constexpr qint64 subscription = 32 * kMiB;
    static constexpr qint64 versionDocument = 256 * kKiB;
    static constexpr qint64 ipLookup = 64 * kKiB;
    static constexpr qint64 mapTile = 2 * kMiB;
    static constexpr qint64 ruleSet = 16 * kMiB;
};

struct HttpRequest
{
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    QList<HttpHeader> headers;
    QByteArray body;
    HttpTimeouts timeouts;
    // Largest body accepted, redirect answers included; every caller names its kind's limit.
    qint64 maxBodyBytes = BodyLimits::panel;
    // The address carries a credential in its path (a subscription link, "/s/TOKEN"): failure
    // texts, which end up in the log, name its scheme and host only.
    bool secretAddress = false;
};

struct HttpResponse
{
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
    enum class Kind {
        ConnectionTimeout,
        SendTimeout,
        ReceiveTimeout,
        ConnectionError,
        BadResponse,
        // The answer announced or delivered more bytes than the request's limit.
        ResponseTooLarge,
        // A redirect that would weaken the connection (https to http) or leave http(s).
        RedirectRefused,
        Other
    };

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
//
// Redirects are followed here rather than by Qt, which copies every raw header to the new
// address: a hop to another origin (scheme, host or port) drops the credentials
// (Authorization, Cookie, Proxy-Authorization), and one that would resend a request body
// there is refused, since the body may be a password or an encrypted panel payload. A hop
// from https to http, or to any other scheme, is refused.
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

    static constexpr int kMaxRedirects = 10;

    // The request one redirect hop sends (status 301, 302, 303, 307 or 308 with that
    // Location); throws HttpError (RedirectRefused) for a hop that must not be taken.
    static HttpRequest followRedirect(const HttpRequest &from, int status, const QByteArray &location);

private:
    QCoro::Task<HttpResponse> exchange(const HttpRequest &request);

    std::unique_ptr<QNetworkAccessManager> m_nam;
};

} // namespace corvana
