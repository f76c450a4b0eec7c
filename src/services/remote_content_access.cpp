#include "services/remote_content_access.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "models/rich_content.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace corvana {

namespace {

// A reply that never touched the network: it fails as soon as the caller listens.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(ContentAccessDenied, QStringLiteral("address not allowed for outside content"));
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(ContentAccessDenied);
            emit finished();
        });
    }
    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

RemoteContentAccess::RemoteContentAccess(QObject *parent)
    : QNetworkAccessManager(parent)
{
    // Redirects come back through createRequest (the image loader follows them itself), so a
    // public address cannot hand the load on to a host on the local network.
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QNetworkReply *RemoteContentAccess::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QUrl url = request.url();
    if (op != GetOperation || !RichContent::isAllowedRemoteUrl(url)) {
        // Scheme only: the address came from the panel.
        appLogger().w(log_tag::kContent
            + QStringLiteral("refused to load an outside resource with scheme \"%1\"").arg(url.scheme().left(32)));
        return new RefusedReply(op, request, this);
    }
    QNetworkRequest capped(request);
    capped.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, capped, outgoingData);
    QPointer<QNetworkReply> guard(reply);
    connect(reply, &QNetworkReply::downloadProgress, reply, [guard](qint64 received, qint64 total) {
        if (guard && (received > RichContent::kMaxImageBytes || total > RichContent::kMaxImageBytes)) {
            appLogger().w(log_tag::kContent + QStringLiteral("an outside picture passed the size cap, stopped"));
            guard->abort();
        }
    });
    return reply;
}

RemoteContentAccessFactory::RemoteContentAccessFactory(QNetworkProxy proxy)
    : m_proxy(std::move(proxy))
{ }

QNetworkAccessManager *RemoteContentAccessFactory::create(QObject *parent)
{
    auto *access = new RemoteContentAccess(parent);
    if (m_proxy.type() != QNetworkProxy::DefaultProxy)
        access->setProxy(m_proxy);
    return access;
}

} // namespace corvana
