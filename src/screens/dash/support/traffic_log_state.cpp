#include "screens/dash/support/traffic_log_state.h"

#include "models/subscribe_data.h"
#include "models/support_records.h"
#include "services/panel_paths.h"
#include "services/request.h"

#include <QVariantMap>

namespace corvana {

TrafficLogState::TrafficLogState(QObject *parent)
    : PanelPageState(parent)
{ }

void TrafficLogState::setLoading(bool loading)
{
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void TrafficLogState::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
}

QCoro::Task<> TrafficLogState::load()
{
    setLoading(true);
    setError({});
    const QPointer<TrafficLogState> self(this);
    std::optional<json::Value> payload;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> api = client();
        const ApiResponse response = co_await api->get(panel_paths::kTrafficLog);
        payload = listData(response);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(
            failureMessage(QStringLiteral("[TrafficLog] load failed: "), failure, QT_TR_NOOP("common.load_failed")));
        setLoading(false);
        co_return;
    }
    QVariantList rows;
    for (const TrafficLogRecord &record : trafficLogFromPayload(payload ? &*payload : nullptr)) {
        rows.append(QVariantMap{{QStringLiteral("date"), formatLocalDate(record.recordAt)},
            {QStringLiteral("rate"), record.serverRate + QLatin1Char('x')},
            {QStringLiteral("upload"), formatTraffic(record.u)},
            {QStringLiteral("download"), formatTraffic(record.d)}});
    }
    m_records = std::move(rows);
    emit recordsChanged();
    setLoading(false);
}

} // namespace corvana
