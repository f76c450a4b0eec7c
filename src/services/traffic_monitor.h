#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvana {

class SingboxClashApi;

// Upload and download rate in bytes per second, as the core reports them.
struct TrafficSnapshot
{
    qint64 up = 0;
    qint64 down = 0;
    bool operator==(const TrafficSnapshot &) const = default;
};

// The core's live traffic rates as one observable value; zero whenever no stream is open.
class TrafficMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the core service")
    Q_PROPERTY(qint64 up READ up NOTIFY trafficChanged)
    Q_PROPERTY(qint64 down READ down NOTIFY trafficChanged)
public:
    explicit TrafficMonitor(SingboxClashApi &api, QObject *parent = nullptr);

    [[nodiscard]] TrafficSnapshot traffic() const { return m_traffic; }
    [[nodiscard]] qint64 up() const { return m_traffic.up; }
    [[nodiscard]] qint64 down() const { return m_traffic.down; }
    [[nodiscard]] bool isListening() const { return m_listening; }

    // Opens the stream afresh (closing any earlier one).
    void start();
    // Closes the stream; the value drops to zero at once.
    void stop();

signals:
    void trafficChanged();

private:
    void setTraffic(TrafficSnapshot traffic);

    SingboxClashApi &m_api;
    TrafficSnapshot m_traffic;
    bool m_listening = false;
};

} // namespace corvana
