#pragma once

#include "screens/dash/support/panel_page_state.h"

#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace corvana {

// The user's daily traffic records from the panel.
class TrafficLogState : public PanelPageState
{
    Q_OBJECT
    QML_ELEMENT
    // One map per record in the panel's order: date, rate ("1.5x"), upload, download (texts).
    Q_PROPERTY(QVariantList records READ records NOTIFY recordsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The last load's failure, empty when it succeeded.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    explicit TrafficLogState(QObject *parent = nullptr);

    [[nodiscard]] const QVariantList &records() const { return m_records; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const QString &error() const { return m_error; }

    Q_INVOKABLE void reload() { load(); }
    QCoro::Task<> load();

signals:
    void recordsChanged();
    void loadingChanged();
    void errorChanged();

private:
    void setLoading(bool loading);
    void setError(const QString &error);

    QVariantList m_records;
    bool m_loading = true;
    QString m_error;
};

} // namespace corvana
