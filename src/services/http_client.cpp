#include "services/http_client.h"

#include "base/address_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace corvana {

namespace {

// The coroutine can resume from inside a signal of the reply it waits for, so a plain delete could
// destroy the reply while it is still emitting.
struct LaterDeleter
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// A failure message must not leak credentials carried in a query (subscription tokens), nor,
// for an address that holds one in its path, the path.
QString describe(const HttpRequest &request)
{
    return QString::fromLatin1(request.method) + u' '
        + (request.secretAddress
                ? schemeAndHost(request.url)
                : request.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString());
}

// Qt's own error text, with the address in it as describe() shows it; for a secret address a
// text that still holds its path or query in any spelling is left out.
QString networkErrorText(QString text, const HttpRequest &request, const QString &what)
{
    for (const QUrl::ComponentFormattingOptions form :
        {QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded), QUrl::ComponentFormattingOptions(QUrl::FullyEncoded),
            QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)})
        text.replace(request.url.toString(form), what);
    if (!request.secretAddress)
        return text;
    for (const QUrl::ComponentFormattingOptions form :
        {QUrl::ComponentFormattingOptions(QUrl::FullyEncoded), QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)}) {
        const QString path = request.url.path(form);
        const QString query = request.url.query(form);
        if ((path.size() > 1 && text.contains(path)) || (!query.isEmpty() && text.contains(query)))
            return QStringLiteral("(details withheld: they name the address)");
    }
    return text;
}

// Consulted only when no HTTP status arrived and neither the timer nor the body limit ended the
// reply.
HttpError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpError::Kind::ConnectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpError::Kind::ConnectionTimeout;
    default:
        return HttpError::Kind::Other;
    }
}

bool isRedirect(int status)
{
    // Other 3xx codes such as 304 are not followed; send reports them as BadResponse.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort
        = [](const QUrl &url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isCredentialHeader(const QByteArray &name)
{
    return name.compare("Authorization", Qt::CaseInsensitive) == 0 || name.compare("Cookie", Qt::CaseInsensitive) == 0
        || name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0;
}

// These describe a body, so they must go when a redirect turns the request into a GET without one.
bool isBodyHeader(const QByteArray &name)
{
    return name.compare("Content-Type", Qt::CaseInsensitive) == 0
        || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // Keeps a missing header apart from one sent with an empty value.
    return std::nullopt;
}

// The message is stored as UTF-8, so text taken from what() has to be decoded as UTF-8.
HttpError::HttpError(Kind kind, const QString &message, std::optional<HttpResponse> response)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_response(std::move(response))
{ }

QString HttpError::kindName(Kind kind)
{
    // There is no default label, so compilers that check enum switches can point out a new Kind
    // that has no name here.
    switch (kind) {
    case Kind::ConnectionTimeout:
        return QStringLiteral("connection timeout");
    case Kind::SendTimeout:
        return QStringLiteral("send timeout");
    case Kind::ReceiveTimeout:
        return QStringLiteral("receive timeout");
    case Kind::ConnectionError:
        return QStringLiteral("connection error");
    case Kind::BadResponse:
        return QStringLiteral("bad response");
    case Kind::ResponseTooLarge:
        return QStringLiteral("response too large");
    case Kind::RedirectRefused:
        return QStringLiteral("redirect refused");
    case Kind::Other:
        break;
    }
    return QStringLiteral("other");
}

HttpClient::HttpClient(const QNetworkProxy &proxy)
    : m_nam(std::make_unique<QNetworkAccessManager>())
{
    m_nam->setProxy(proxy);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
HttpClient::~HttpClient() = default;

QNetworkProxy HttpClient::proxy() const
{
    return m_nam->proxy();
}

HttpRequest HttpClient::followRedirect(const HttpRequest &from, int status, const QByteArray &location)
{
    const QString what = describe(from);
    const QUrl target = from.url.resolved(QUrl(QString::fromUtf8(location)));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw HttpError(
            HttpError::Kind::RedirectRefused, QStringLiteral("redirect to an unsupported address refused for ") + what);
    if (from.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && scheme == u"http")
        throw HttpError(
            HttpError::Kind::RedirectRefused, QStringLiteral("redirect from https to http refused for ") + what);

    HttpRequest next = from;
    next.url = target;
    // What browsers do: 303 turns everything but HEAD into a GET, 301 and 302 turn a POST
    // into a GET; 307 and 308 repeat the request as it was.
    const bool toGet
        = (status == 303 && from.method != "HEAD") || ((status == 301 || status == 302) && from.method == "POST");
    if (toGet) {
        next.method = "GET";
        next.body.clear();
        next.headers.removeIf([](const HttpHeader &h) { return isBodyHeader(h.first); });
    }
    if (!sameOrigin(from.url, target)) {
        if (!next.body.isEmpty())
            throw HttpError(HttpError::Kind::RedirectRefused,
                QStringLiteral("redirect of a request body to another origin refused for ") + what);
        next.headers.removeIf([](const HttpHeader &h) { return isCredentialHeader(h.first); });
    }
    return next;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await exchange(request);
        const QString what = describe(request);
        if (isRedirect(response.status)) {
            const auto location = response.header("Location");
            if (location && !location->trimmed().isEmpty()) {
                if (hop >= kMaxRedirects)
                    throw HttpError(HttpError::Kind::Other, QStringLiteral("too many redirects for ") + what);
                request = followRedirect(request, response.status, location->trimmed());
                continue;
            }
        }
        if (response.status >= 200 && response.status <= 299)
            co_return response;
        const int status = response.status;
        throw HttpError(
            HttpError::Kind::BadResponse, QStringLiteral("HTTP %1 for %2").arg(status).arg(what), std::move(response));
    }
}

namespace {
constexpr qint64 kReadBufferBytes = 256 * 1024;
} // namespace

QCoro::Task<HttpResponse> HttpClient::exchange(const HttpRequest &request)
{
    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *raw = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        raw = m_nam->get(req);
    else if (request.method == "POST")
        raw = m_nam->post(req, request.body);
    else
        raw = m_nam->sendCustomRequest(req, request.method, request.body);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(raw);
    // Qt reads the socket on its own thread; with an unbounded buffer a busy UI thread lets an
    // endless answer pile up in memory before the limit check below ever sees it. A bounded
    // buffer makes Qt stop reading (and the peer stop sending) until this side drains it.
    raw->setReadBufferSize(kReadBufferBytes);

    // QNetworkReply reports no single "connected" event, so the phase is inferred from the
    // first sign of progress; a timeout then names the phase that stalled.
    enum class Phase { Connecting, Sending, Receiving };
    Phase phase = Phase::Connecting;
    std::optional<HttpError::Kind> timedOut;
    QTimer timer;
    timer.setSingleShot(true);
    const auto enter = [&](Phase next) {
        if (next <= phase)
            return;
        phase = next;
        const int ms = next == Phase::Sending ? request.timeouts.sendMs : request.timeouts.receiveMs;
        if (ms > 0)
            timer.start(ms);
        else
            timer.stop();
    };

    // The body is taken out of the reply as it arrives, so Qt's own buffer stays small and
    // the limit is checked against every chunk. abort() may resume this coroutine at once,
    // so it is the last thing each handler does.
    const qint64 limit = request.maxBodyBytes;
    QByteArray body;
    bool tooLarge = false;
    const auto overLimit = [&](qint64 bytes) { return limit > 0 && bytes > limit; };

    QObject::connect(&timer, &QTimer::timeout, raw, [&] {
        timedOut = phase == Phase::Connecting ? HttpError::Kind::ConnectionTimeout
            : phase == Phase::Sending         ? HttpError::Kind::SendTimeout
                                              : HttpError::Kind::ReceiveTimeout;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::encrypted, &timer, [&] { enter(Phase::Sending); });
    QObject::connect(raw, &QNetworkReply::uploadProgress, &timer, [&](qint64 sent, qint64) {
        if (sent > 0)
            enter(Phase::Sending);
    });
    QObject::connect(raw, &QNetworkReply::requestSent, &timer, [&] { enter(Phase::Receiving); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &timer, [&] {
        enter(Phase::Receiving);
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && length.isValid() && overLimit(length.toLongLong())) {
            tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &timer, [&] {
        enter(Phase::Receiving);
        if (tooLarge)
            return;
        body += raw->readAll();
        if (overLimit(body.size())) {
            tooLarge = true;
            body.clear();
            raw->abort();
        }
    });
    if (request.timeouts.connectMs > 0)
        timer.start(request.timeouts.connectMs);

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    timer.stop();

    const QString what = describe(request);
    if (!tooLarge && raw->isOpen()) {
        body += raw->readAll();
        tooLarge = overLimit(body.size());
    }
    if (tooLarge) {
        throw HttpError(HttpError::Kind::ResponseTooLarge,
            QStringLiteral("response too large (over %1 bytes) for %2").arg(limit).arg(what));
    }
    if (timedOut)
        throw HttpError(*timedOut, HttpError::kindName(*timedOut) + QStringLiteral(" for ") + what);

    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttr.isValid() && statusAttr.toInt() > 0) {
        HttpResponse response;
        response.status = statusAttr.toInt();
        for (const auto &pair : raw->rawHeaderPairs())
            response.headers.append({pair.first, pair.second});
        response.body = std::move(body);
        response.contentType = QString::fromLatin1(raw->rawHeader("Content-Type"));
        co_return response;
    }

    const auto kind = kindOf(raw->error());
    throw HttpError(kind,
        HttpError::kindName(kind) + QStringLiteral(" for ") + what + QStringLiteral(": ")
            + networkErrorText(raw->errorString(), request, what));
}

} // namespace corvana
