#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace standin {

// One latency test: the time to open a TCP connection to the outbound's server. It owns
// nothing but its socket and deletes itself once it has reported.
class LatencyProbe : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Connected, TimedOut, Failed };
    using Report = std::function<void(Outcome, int delayMs, const QString &error)>;

    static void start(const QString &host, quint16 port, int timeoutMs, QObject *parent, Report report);

private:
    LatencyProbe(QObject *parent, Report report);
    void finish(Outcome outcome, const QString &error);

    QTcpSocket *m_socket;
    QTimer m_timeout;
    QElapsedTimer m_clock;
    Report m_report;
    bool m_done = false;
};

} // namespace standin
