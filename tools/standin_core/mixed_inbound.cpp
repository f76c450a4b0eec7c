/*
 * Accepts connections on one port and starts a ProxySession for each, made a child of the inbound
 * so that close() can find and delete them all.
 */
#include "mixed_inbound.h"

#include "proxy_session.h"

#include <QTcpSocket>

namespace standin {

MixedInbound::MixedInbound(TrafficTotals &totals, QObject *parent)
    : QObject(parent)
    , m_totals(totals)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MixedInbound::onNewConnection);
}

bool MixedInbound::listen(const QHostAddress &address, quint16 port)
{
    m_server.setListenBacklogSize(1024);
    return m_server.listen(address, port);
}

void MixedInbound::close()
{
    m_server.close();
    // findChildren() returns a list of its own, so deleting children does not disturb the loop.
    for (auto *session : findChildren<ProxySession *>(Qt::FindDirectChildrenOnly))
        delete session;
}

void MixedInbound::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new ProxySession(socket, m_totals, m_users, m_refusesPrivate, this);
}

} // namespace standin
