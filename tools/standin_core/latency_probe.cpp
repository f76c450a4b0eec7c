/*
 * Measures how long a TCP connection takes to open and reports the result once through a callback.
 * start creates a probe, arms its timer and connects. A connection, a socket error or the time-out
 * then leads to finish, which reports and schedules the probe's deletion.
 */
#include "latency_probe.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace standin {

LatencyProbe::LatencyProbe(QObject *parent, Report report)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_report(std::move(report))
{
    // An application-wide proxy would otherwise be measured instead of the host.
    m_socket->setProxy(QNetworkProxy::NoProxy);
}

void LatencyProbe::start(const QString &host, quint16 port, int timeoutMs, QObject *parent, Report report)
{
    auto *probe = new LatencyProbe(parent, std::move(report));
    connect(probe->m_socket, &QTcpSocket::connected, probe, [probe] { probe->finish(Outcome::Connected, {}); });
    connect(probe->m_socket, &QTcpSocket::errorOccurred, probe,
        [probe] { probe->finish(Outcome::Failed, probe->m_socket->errorString()); });
    probe->m_timeout.setSingleShot(true);
    connect(&probe->m_timeout, &QTimer::timeout, probe, [probe] { probe->finish(Outcome::TimedOut, {}); });
    probe->m_timeout.start(timeoutMs);
    probe->m_clock.start();
    QHostAddress literal;
    if (literal.setAddress(host))
        probe->m_socket->connectToHost(literal, port);
    else
        probe->m_socket->connectToHost(host, port);
}

void LatencyProbe::finish(Outcome outcome, const QString &error)
{
    if (m_done)
        return;
    // Set before abort and the callback, because another socket or timer event may still arrive
    // before the deferred deletion.
    m_done = true;
    m_timeout.stop();
    // A connection made within the first millisecond still took time; 0 means failure.
    const int delay = outcome == Outcome::Connected ? qMax<int>(1, int(m_clock.elapsed())) : 0;
    m_socket->abort();
    m_report(outcome, delay, error);
    deleteLater();
}

} // namespace standin
