#pragma once

#include "mixed_inbound.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace standin {

// One client connection of the mixed inbound: reads the HTTP or SOCKS5 greeting, dials the
// destination directly and then relays both ways with bounded buffers.
class ProxySession : public QObject
{
    Q_OBJECT
public:
    ProxySession(
        QTcpSocket *client, TrafficTotals &totals, const InboundUsers &users, bool refusesPrivate, QObject *parent);

private:
    enum class Stage { Greeting, SocksAuth, SocksRequest, Dialling, Relaying, Closing };

    void onClientReadable();
    void readHttpHead();
    void readSocksGreeting();
    void readSocksAuth();
    void readSocksRequest();
    [[nodiscard]] bool knownUser(const QByteArray &username, const QByteArray &password) const;
    void dial(const QString &host, quint16 port);
    void onUpstreamConnected();
    void onUpstreamFailed();
    void startRelay();
    void pump(QTcpSocket *from, QTcpSocket *to, qint64 &counter);
    void onClosed(QTcpSocket *which);
    void failHttp(const QByteArray &statusLine);
    void failSocks(char reply);
    void finishIfDone();

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    TrafficTotals &m_totals;
    InboundUsers m_users;
    bool m_refusesPrivate = false;
    Stage m_stage = Stage::Greeting;
    bool m_socks = false;
    bool m_connectMethod = false;
    QByteArray m_buffer; // greeting bytes read but not yet handled
    QByteArray m_forward; // bytes to send upstream once connected (rewritten head, early data)
    QTimer m_deadline;
};

} // namespace standin
