#pragma once

#include "screens/dash/support/panel_page_state.h"
#include "screens/dash/support/support_rows.h"

#include <qcoro/qcorotask.h>

namespace corvana {

// The user's daily traffic records from the panel.
class TrafficLogState : public PanelListPageState
{
    Q_OBJECT
    QML_ELEMENT
    // The records in the panel's order.
    Q_PROPERTY(QList<corvana::TrafficRow> records READ records NOTIFY recordsChanged)
public:
    explicit TrafficLogState(QObject *parent = nullptr);

    [[nodiscard]] const QList<TrafficRow> &records() const { return m_records; }

    Q_INVOKABLE void reload() { load(); }
    QCoro::Task<> load();

signals:
    void recordsChanged();

private:
    QList<TrafficRow> m_records;
};

} // namespace corvana
