#include "services/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace corvana {

namespace {

struct LaterDeleter {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// A failure message must not leak credentials carried in a query (subscription tokens).
QString describe(const QByteArray &method, const QUrl &url)
{
    return QString::fromLatin1(method) + u' '
        + url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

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

} // namespace

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HttpError::HttpError(Kind kind, const QString &message, std::optional<HttpResponse> response)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_response(std::move(response))
{
}

QString HttpError::kindName(Kind kind)
{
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

HttpClient::~HttpClient() = default;

QNetworkProxy HttpClient::proxy() const
{
    return m_nam->proxy();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    QNetworkReply *raw = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        raw = m_nam->get(req);
    else if (request.method == "POST")
        raw = m_nam->post(req, request.body);
    else
        raw = m_nam->sendCustomRequest(req, request.method, request.body);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(raw);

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
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &timer, [&] { enter(Phase::Receiving); });
    QObject::connect(raw, &QNetworkReply::readyRead, &timer, [&] { enter(Phase::Receiving); });
    if (request.timeouts.connectMs > 0)
        timer.start(request.timeouts.connectMs);

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    timer.stop();

    const QString what = describe(request.method, request.url);
    if (timedOut)
        throw HttpError(*timedOut, HttpError::kindName(*timedOut) + QStringLiteral(" for ") + what);

    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttr.isValid() && statusAttr.toInt() > 0) {
        HttpResponse response;
        response.status = statusAttr.toInt();
        for (const auto &pair : raw->rawHeaderPairs())
            response.headers.append({pair.first, pair.second});
        response.body = raw->readAll();
        response.contentType = QString::fromLatin1(raw->rawHeader("Content-Type"));
        if (response.status >= 200 && response.status <= 299)
            co_return response;
        throw HttpError(HttpError::Kind::BadResponse,
                        QStringLiteral("HTTP %1 for %2").arg(response.status).arg(what), std::move(response));
    }

    const auto kind = kindOf(raw->error());
    throw HttpError(kind, HttpError::kindName(kind) + QStringLiteral(" for ") + what + QStringLiteral(": ")
                        + raw->errorString().replace(request.url.toString(), what));
}

} // namespace corvana
