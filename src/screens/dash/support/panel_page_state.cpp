#include "screens/dash/support/panel_page_state.h"

#include "base/app_logger.h"
#include "base/translation.h"
#include "services/request.h"

namespace corvana {

PanelListPageState::PanelListPageState(PanelAccess *panel, QObject *parent)
    : PanelCallState(panel, parent)
{ }

void PanelListPageState::setLoading(bool loading)
{
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void PanelListPageState::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
}

QCoro::Task<std::optional<json::Value>> PanelListPageState::fetchList(QString path, QString logLine)
{
    m_fetching = true;
    setLoading(true);
    setError({});
    const QPointer<PanelListPageState> self(this);
    std::optional<json::Value> list;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> api = client();
        const ApiResponse response = co_await api->get(path);
        list = listData(response);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    m_fetching = false;
    if (failure) {
        setError(failureMessage(logLine, failure, QT_TR_NOOP("common.load_failed")));
        setLoading(false);
        emit loadFinished(false);
        co_return std::nullopt;
    }
    co_return list;
}

void PanelListPageState::finishLoad()
{
    setLoading(false);
    emit loadFinished(true);
}

} // namespace corvana
