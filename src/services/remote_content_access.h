#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QQmlNetworkAccessManagerFactory>

namespace corvana {

// The QML engine's network access. Text drawn as rich text (descriptions, notices) loads its
// pictures through the engine, so this is the last gate before a request leaves: only http(s)
// to hosts RichContent::isAllowedRemoteUrl accepts, redirects checked again (they come back
// here as new requests), and a download cut off past RichContent::kMaxImageBytes. A refused
// request fails at once with ContentAccessDenied and no connection is opened.
class RemoteContentAccess : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit RemoteContentAccess(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

class RemoteContentAccessFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // The proxy the engine's requests use; the application's default unless a test names one.
    explicit RemoteContentAccessFactory(QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkAccessManager *create(QObject *parent) override;

private:
    QNetworkProxy m_proxy;
};

} // namespace corvana
