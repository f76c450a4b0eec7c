#pragma once

#include "screens/dash/support/panel_page_state.h"

#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace corvana {

// The user's daily traffic records from the panel.
class TrafficLogState : public PanelListPageState
{
    Q_OBJECT
    QML_ELEMENT
    // One map per record in the panel's order: date, rate ("1.5x"), upload, download (texts).
    Q_PROPERTY(QVariantList records READ records NOTIFY recordsChanged)
public:
    explicit TrafficLogState(QObject *parent = nullptr);

    [[nodiscard]] const QVariantList &records() const { return m_records; }

    Q_INVOKABLE void reload() { load(); }
    QCoro::Task<> load();

signals:
    void recordsChanged();

private:
    QVariantList m_records;
};

} // namespace corvana
