#pragma once

#include "models/order_records.h"
#include "screens/dash/purchase/billing_state.h"
#include "screens/dash/purchase/billing_views.h"

#include <QList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

// One order: its status, product and amounts; paying or cancelling it while it is pending,
// and a status poll that notices a payment made in the browser.
class OrderDetailState : public BillingState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tradeNo READ tradeNo WRITE setTradeNo NOTIFY tradeNoChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasOrder READ hasOrder NOTIFY orderChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY orderChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY orderChanged)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY orderChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY orderChanged)
    // The rows of the two sections; the order's rows show the chosen method's fee.
    Q_PROPERTY(QList<corvana::DetailRow> planRows READ planRows NOTIFY orderChanged)
    Q_PROPERTY(QList<corvana::DetailRow> orderRows READ orderRows NOTIFY orderRowsChanged)
    // The methods to pay the order with, and what paying with the chosen one costs.
    Q_PROPERTY(QList<corvana::PaymentChoice> methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(bool showMethods READ showMethods NOTIFY methodsChanged)
    Q_PROPERTY(QString payableText READ payableText NOTIFY methodsChanged)
    Q_PROPERTY(bool paying READ paying NOTIFY busyChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY busyChanged)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
public:
    explicit OrderDetailState(QObject *parent = nullptr);
    explicit OrderDetailState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] QString tradeNo() const { return m_tradeNo; }
    void setTradeNo(const QString &tradeNo);
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool hasOrder() const { return m_order.has_value(); }
    [[nodiscard]] long long status() const;
    [[nodiscard]] bool pending() const { return m_order && status() == 0; }
    [[nodiscard]] QString statusLabel() const;
    [[nodiscard]] QString statusTone() const;
    [[nodiscard]] QString statusIcon() const;
    [[nodiscard]] QList<DetailRow> planRows() const;
    [[nodiscard]] QList<DetailRow> orderRows() const;
    [[nodiscard]] QList<PaymentChoice> methods() const;
    [[nodiscard]] bool showMethods() const;
    [[nodiscard]] QString payableText() const;
    [[nodiscard]] bool paying() const { return m_paying; }
    [[nodiscard]] bool cancelling() const { return m_cancelling; }
    [[nodiscard]] bool polling() const { return m_poll.isActive(); }
    [[nodiscard]] Fen fee() const;

    // The status poll's period; 5 s unless a test shortens it.
    void setPollInterval(int ms) { m_poll.setInterval(ms); }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void selectMethod(qint64 id);
    Q_INVOKABLE void pay();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void copyTradeNo();
    QCoro::Task<> load();
    QCoro::Task<> checkout();
    QCoro::Task<> cancelOrder();

signals:
    void tradeNoChanged();
    void loadingChanged();
    void errorChanged();
    void orderChanged();
    void orderRowsChanged();
    void methodsChanged();
    void busyChanged();
    void pollingChanged();
    void loadFinished(bool ok);
    // The order was cancelled: the page closes with this result.
    void closeRequested(bool result);

private:
    [[nodiscard]] bool isDeposit() const;
    [[nodiscard]] Fen total() const;
    [[nodiscard]] const PaymentData *selectedMethod() const;
    void setLoading(bool loading);
    void setError(const QString &error);
    void startPolling();
    QCoro::Task<> pollOnce();

    QString m_tradeNo;
    // True from the start, so the page shows as loading before the first load() runs. That is why
    // it cannot also serve as the guard against a second load.
    bool m_loading = true;
    // The guard itself: set while load() is waiting for its two answers.
    bool m_loadRunning = false;
    QString m_error;
    // Empty until a load succeeds; the row getters return no rows and the amounts 0 while it is.
    std::optional<json::Value> m_order;
    QList<PaymentData> m_methods;
    // The id of the chosen method, not a pointer or an index, so it stays meaningful when
    // m_methods is replaced.
    std::optional<long long> m_selected;
    bool m_paying = false;
    bool m_cancelling = false;
    // Set while a status request is open, independently of whether the timer is running.
    bool m_tickRunning = false;
    QTimer m_poll;
};

} // namespace corvana
