/*
 * Carries the steps shared by pages that show one panel list. fetchList() sends the request and
 * settles a failure itself; on success it hands the list back with loading still on, and the page
 * must call finishLoad() once its rows are in place.
 */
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
    const PanelOutcome outcome
        = co_await sendPanel(PanelCall::get(std::move(path), logLine, QT_TR_NOOP("common.load_failed")));
    // The page is gone, so no member may be touched and no signal sent.
    if (outcome.screenGone)
        co_return std::nullopt;
    // Off before the list is read, while loading stays on until finishLoad() or the failure below.
    m_fetching = false;
    QString error = outcome.error;
    std::optional<json::Value> list;
    if (outcome.ok()) {
        try {
            list = listData(*outcome.response);
        } catch (...) {
            // An answer that holds no list fails the load like a failed request.
            error = failureMessage(logLine, std::current_exception(), QT_TR_NOOP("common.load_failed"));
        }
    }
    if (!list) {
        // Set before loading goes off, so the view never sees neither and shows the list as if the
        // load had worked.
        setError(error);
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
