#include "services/traffic_monitor.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "services/singbox/clash_api.h"

namespace corvana {

TrafficMonitor::TrafficMonitor(SingboxClashApi &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{
    connect(&m_api, &SingboxClashApi::trafficReceived, this, [this](qint64 up, qint64 down) {
        if (m_listening)
            setTraffic({up, down});
    });
    connect(&m_api, &SingboxClashApi::trafficEnded, this, [this] {
        if (!m_listening)
            return;
        m_listening = false;
        setTraffic({});
    });
}

void TrafficMonitor::start()
{
    stop();
    m_listening = true;
    // Runs on by itself; its end arrives as trafficEnded.
    [](SingboxClashApi &api) -> QCoro::Task<> {
        try {
            co_await api.subscribeTraffic();
        } catch (const std::exception &error) {
            appLogger().d(
                log_tag::kTrafficMonitor + QStringLiteral("stream error: ") + QString::fromUtf8(error.what()));
        }
    }(m_api);
}

void TrafficMonitor::stop()
{
    // Lowered first, so an end reported during closing is ignored.
    m_listening = false;
    m_api.closeTraffic();
    setTraffic({});
}

void TrafficMonitor::setTraffic(TrafficSnapshot traffic)
{
    if (traffic == m_traffic)
        return;
    m_traffic = traffic;
    emit trafficChanged();
}

} // namespace corvana
