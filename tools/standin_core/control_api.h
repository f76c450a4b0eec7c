#pragma once

#include "config_check.h"
#include "mixed_inbound.h"
#include "proxy_registry.h"
#include "switches.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocketServer>

class QTcpSocket;
class QWebSocket;

namespace standin {

// The Clash-compatible control API: proxies and groups, selection, latency tests, the mode,
// and the /traffic WebSocket. Every request is answered on its own, so slow latency tests never
// hold up other callers.
class ControlApi : public QObject
{
    Q_OBJECT
public:
    ControlApi(
        const CoreConfig &config, const Switches &switches, const TrafficTotals &totals, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }
    void close();

    struct Request
    {
        QByteArray method;
        QStringList segments; // percent-decoded path segments
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        bool keepAlive = true;
    };

private:
    struct Answer
    {
        int status = 200;
        std::optional<Json> body; // none: no body (204)
    };

    void onNewConnection();
    void onReadable(QTcpSocket *socket);
    void upgradeToTraffic(QTcpSocket *socket);
    void handle(QPointer<QTcpSocket> socket, const Request &request);
    void send(QPointer<QTcpSocket> socket, const Answer &answer, bool keepAlive);
    [[nodiscard]] bool authorized(const Request &request, bool webSocket) const;

    Answer getConfigs() const;
    Answer patchConfigs(const Request &request);
    Answer getProxy(const QString &name) const;
    Answer putProxy(const QString &name, const Request &request);
    // Delay tests answer later; the callback sends the answer.
    void testDelay(const QString &name, const Request &request, std::function<void(Answer)> done);
    Answer getGroup(const QString &name) const;

    void publishTraffic();

    QTcpServer m_server;
    QWebSocketServer m_webSockets;
    QList<QWebSocket *> m_trafficClients;
    QTimer m_trafficTick;
    TrafficTotals m_lastTotals;
    const TrafficTotals &m_totals;

    ProxyRegistry m_registry;
    QHash<QTcpSocket *, bool> m_busy; // a request of this connection is being answered
    QByteArray m_secret;
    QStringList m_modeList;
    QString m_mode;
    quint16 m_mixedPort = 0;
    bool m_allowLan = false;
    int m_apiDelayMs = 0;
    std::optional<int> m_reportedDelayMs;
};

} // namespace standin
