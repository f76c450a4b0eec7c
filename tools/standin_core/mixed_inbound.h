#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

class QTcpSocket;

namespace standin {

// Bytes carried by all inbounds since the start; the traffic stream turns them into rates.
struct TrafficTotals
{
    qint64 up = 0; // client to destination
    qint64 down = 0; // destination to client
};

// User names and passwords an inbound asks for; empty: no authentication.
using InboundUsers = QList<QPair<QByteArray, QByteArray>>;

// The local mixed inbound: HTTP CONNECT, plain HTTP proxying of absolute-URI requests and
// SOCKS5 (CONNECT) on one port, every connection going out directly. With users, as the real
// core: HTTP needs Proxy-Authorization Basic and SOCKS5 the username/password method.
class MixedInbound : public QObject
{
    Q_OBJECT
public:
    MixedInbound(TrafficTotals &totals, QObject *parent = nullptr);

    void setUsers(InboundUsers users) { m_users = std::move(users); }
    // Connections to IP addresses that are not public are refused (the route rule that
    // rejects ip_is_private for this inbound).
    void setRefusesPrivate(bool on) { m_refusesPrivate = on; }

    bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }
    // Stops accepting and drops every open connection.
    void close();

private:
    void onNewConnection();

    QTcpServer m_server;
    TrafficTotals &m_totals;
    InboundUsers m_users;
    bool m_refusesPrivate = false;
};

} // namespace standin
