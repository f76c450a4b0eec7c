#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace standin {

// Bytes carried by all inbounds since the start; the traffic stream turns them into rates.
struct TrafficTotals
{
    qint64 up = 0; // client to destination
    qint64 down = 0; // destination to client
};

// The local mixed inbound: HTTP CONNECT, plain HTTP proxying of absolute-URI requests and
// SOCKS5 (no authentication, CONNECT) on one port, every connection going out directly.
class MixedInbound : public QObject
{
    Q_OBJECT
public:
    MixedInbound(TrafficTotals &totals, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }
    // Stops accepting and drops every open connection.
    void close();

private:
    void onNewConnection();

    QTcpServer m_server;
    TrafficTotals &m_totals;
};

} // namespace standin
