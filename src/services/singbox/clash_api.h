#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace corvana {

// Where the running core's control API listens and the bearer secret it was started with.
struct ControllerEndpoint
{
    QString address = QStringLiteral("127.0.0.1:12440");
    QString secret;
};

// The few calls the client makes to the core's Clash-compatible control API. Every call opens
// its own direct connection to the loopback (never a system proxy, which may point at the core
// itself) and reads the endpoint at the moment of the call.
class SingboxClashApi : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        // Connecting, sending and receiving the answer's head.
        int requestMs = 3000;
        // Establishing the traffic WebSocket.
        int trafficConnectMs = 3000;
    };

    explicit SingboxClashApi(std::function<ControllerEndpoint()> endpoint, QObject *parent = nullptr);
    SingboxClashApi(std::function<ControllerEndpoint()> endpoint, Timings timings, QObject *parent = nullptr);
    ~SingboxClashApi() override;

    // Makes `name` the member the selector group routes through; raises on failure.
    QCoro::Task<> switchNode(QString name);
    // A fresh latency test of one node or group through the core; no value on any failure.
    QCoro::Task<std::optional<int>> measureNodeLatencyViaClashApi(QString name, int timeoutMs);
    // The latest test result the core keeps for the node, when that was a success.
    QCoro::Task<std::optional<int>> fetchNodeCachedLatency(QString name);
    // The selector group: "now" (current member), "all" (member tags), …
    QCoro::Task<std::optional<nlohmann::json>> fetchGroupInfo();
    // The core's settings: "mode", "mode-list", …
    QCoro::Task<std::optional<nlohmann::json>> fetchClashConfig();
    QCoro::Task<> setClashMode(QString mode);

    // Opens the traffic stream, closing an open one first. Each message is reported through
    // trafficReceived; the end of the stream (closed, failed, replaced) through trafficEnded.
    QCoro::Task<> subscribeTraffic();
    void closeTraffic();

    // "/proxies/" + the name as a URI component.
    static QByteArray proxyPath(const QString &name);
    // (up, down) of one traffic message; no value when the text is not a JSON object.
    static std::optional<std::pair<qint64, qint64>> parseTraffic(const QByteArray &message);

signals:
    void trafficReceived(qint64 up, qint64 down);
    void trafficEnded();

private:
    QCoro::Task<std::optional<nlohmann::json>> getJson(
        QByteArray target, QString failureContext, int headTimeoutMs = 0);
    QCoro::Task<> sendJson(QByteArray method, QByteArray target, nlohmann::json body, bool logFailure);
    void dropTrafficSocket(QWebSocket *socket, bool announce);

    std::function<ControllerEndpoint()> m_endpoint;
    Timings m_timings;
    QPointer<QWebSocket> m_traffic;
};

} // namespace corvana
