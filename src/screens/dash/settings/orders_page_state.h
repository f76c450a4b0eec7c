#pragma once

#include "screens/dash/purchase/billing_state.h"

#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace corvana {

// The order list: every order the panel holds for the user, in the panel's order.
class OrdersPageState : public BillingState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // One map per order: tradeNo, statusLabel, statusTone, periodText, timeText, totalText.
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed)
public:
    explicit OrdersPageState(QObject *parent = nullptr);
    explicit OrdersPageState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QVariantList orders() const { return m_orders; }

    Q_INVOKABLE void reload();
    QCoro::Task<> load();

signals:
    void changed();
    void loadFinished(bool ok);

private:
    bool m_loading = true;
    bool m_running = false;
    QString m_error;
    QVariantList m_orders;
};

} // namespace corvana
