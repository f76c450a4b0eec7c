#pragma once

// Requests a test sends to a panel itself, outside the client under test: control calls to the
// mock panel and a sign-in for the token a test hands to the client.

#include "support/mock_panel_process.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace corvana::test {

struct PanelAnswer
{
    int status = 0; // 0 when no answer came
    QByteArray body;
    [[nodiscard]] QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// One exchange on the caller's manager (its proxy decides the way), waited for at most
// timeoutMs; a request still open then is aborted.
inline PanelAnswer exchange(QNetworkAccessManager &manager, const QByteArray &method, const QNetworkRequest &request,
    const QByteArray &body = {}, int timeoutMs = 10000)
{
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    PanelAnswer answer;
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return answer;
}

// A JSON request straight to `url`, past any proxy; `authorization` is the whole header value
// (none when empty).
inline PanelAnswer panelRequest(
    const QByteArray &method, const QUrl &url, const QByteArray &body = {}, const QByteArray &authorization = {})
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    return exchange(manager, method, request, body);
}

// What the panel's sign-in hands out: the bare token and the header value ("Bearer …").
struct PanelSignIn
{
    QString token;
    QString authData;
};

inline PanelSignIn signIn(const MockPanelProcess &panel, const QString &email, const QString &password)
{
    const QJsonObject credentials{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const PanelAnswer answer = panelRequest("POST", panel.api(QStringLiteral("passport/auth/login")),
        QJsonDocument(credentials).toJson(QJsonDocument::Compact));
    const QJsonObject data = answer.json().object().value(QStringLiteral("data")).toObject();
    return {data.value(QStringLiteral("token")).toString(), data.value(QStringLiteral("auth_data")).toString()};
}

} // namespace corvana::test
