/*
 * Loads the traffic records through fetchList() and formats each one into a row of ready texts, so
 * the view does no conversion of its own.
 */
#include "screens/dash/support/traffic_log_state.h"

#include "base/log_tags.h"
#include "models/subscribe_data.h"
#include "models/support_records.h"
#include "services/panel_paths.h"

namespace corvana {

TrafficLogState::TrafficLogState(QObject *parent)
    : PanelListPageState(nullptr, parent)
{ }

QCoro::Task<> TrafficLogState::load()
{
    const QString logLine = log_tag::kTrafficLog + QStringLiteral("load failed: ");
    const std::optional<json::Value> list = co_await fetchList(panel_paths::kTrafficLog, logLine);
    if (!list)
        co_return;
    QList<TrafficRow> rows;
    for (const TrafficLogRecord &record : trafficLogFromPayload(&*list)) {
        rows.append({formatLocalDate(record.recordAt), record.serverRate + QLatin1Char('x'), formatTraffic(record.u),
            formatTraffic(record.d)});
    }
    // Replaced only after a good load, and before finishLoad() turns loading off; a failed load
    // keeps the earlier rows.
    m_records = std::move(rows);
    emit recordsChanged();
    finishLoad();
}

} // namespace corvana
