#pragma once

#include "base/json_read.h"
#include "screens/panel_call_state.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

// A page that shows one list read from the panel (orders, traffic records, tickets). The view
// shows a spinner while `loading`, the error with a retry button when `error` is set, and
// the list otherwise; a failed load keeps the rows of the last good one under the error.
class PanelListPageState : public PanelCallState
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The last load's failure, empty when it succeeded.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    explicit PanelListPageState(PanelAccess *panel = nullptr, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const QString &error() const { return m_error; }

signals:
    void loadingChanged();
    void errorChanged();
    // Ends every load that the page saw through: false when it failed. The pull-to-refresh
    // header reports it.
    void loadFinished(bool ok);

protected:
    // One load of the page's list: loading on and the error cleared, GET `path`, and the
    // answer's "data" list (an answer without one fails, null is an empty list).
    //
    // The list comes back with loading still on: the page reads its rows from it and calls
    // finishLoad(). Nothing comes back when the load failed, which is then already shown
    // (logged as `logLine` followed by the failure, `error` set, loading off, loadFinished
    // false), or when the page went away meanwhile. Either way the caller returns at once
    // without touching the page.
    QCoro::Task<std::optional<json::Value>> fetchList(QString path, QString logLine);
    // The page shows the rows of the list fetchList gave: loading off, loadFinished true.
    void finishLoad();
    // A fetchList is waiting for the panel.
    [[nodiscard]] bool fetching() const { return m_fetching; }

private:
    void setLoading(bool loading);
    void setError(const QString &error);

    bool m_loading = true;
    bool m_fetching = false;
    QString m_error;
};

} // namespace corvana
