#pragma once

#include "models/order_records.h"
#include "screens/dash/purchase/billing_state.h"
#include "screens/dash/purchase/billing_views.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

// The order step the buy sheet and the deposit sheet share: the placed order's amounts, the
// payment methods with their fees, and paying. The sheet's first step builds the order body.
class OrderSheetState : public BillingState
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(bool methodsLoading READ methodsLoading NOTIFY methodsLoadingChanged)
    Q_PROPERTY(bool paying READ paying NOTIFY payingChanged)
    Q_PROPERTY(QString tradeNo READ tradeNo NOTIFY orderChanged)
    Q_PROPERTY(corvana::OrderAmounts detail READ detail NOTIFY orderChanged)
    // The fee of each is the one it adds to the order total.
    Q_PROPERTY(QList<corvana::PaymentChoice> methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(bool hasSelectedMethod READ hasSelectedMethod NOTIFY methodsChanged)
    Q_PROPERTY(qint64 fee READ fee NOTIFY methodsChanged)
    Q_PROPERTY(qint64 amountDue READ amountDue NOTIFY methodsChanged)
    Q_PROPERTY(bool canPay READ canPay NOTIFY payingChanged)
    // Unpaid orders that placing this one would cancel, waiting for the user's word (0: none).
    Q_PROPERTY(int unpaidOrdersToCancel READ unpaidOrdersToCancel NOTIFY unpaidOrdersChanged)
public:
    using BillingState::BillingState;

    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool methodsLoading() const { return m_methodsLoading; }
    [[nodiscard]] bool paying() const { return m_paying; }
    [[nodiscard]] QString tradeNo() const { return m_tradeNo.value_or(QString()); }
    [[nodiscard]] OrderAmounts detail() const;
    [[nodiscard]] QList<PaymentChoice> methods() const;
    [[nodiscard]] bool hasSelectedMethod() const { return selectedMethod() != nullptr; }
    [[nodiscard]] qint64 fee() const;
    [[nodiscard]] qint64 amountDue() const;
    [[nodiscard]] bool canPay() const { return hasSelectedMethod() && !m_paying; }
    [[nodiscard]] int unpaidOrdersToCancel() const { return m_held ? static_cast<int>(m_held->unpaid.size()) : 0; }

    // The user agreed to cancel the unpaid orders: they are cancelled and the held order is placed.
    Q_INVOKABLE void replaceUnpaidOrders();
    QCoro::Task<> placeHeldOrder();
    // The user declined: nothing is cancelled and nothing is placed.
    Q_INVOKABLE void keepUnpaidOrders();

    Q_INVOKABLE void selectMethod(qint64 id);
    Q_INVOKABLE void pay();
    QCoro::Task<> payOrder();

signals:
    void stepChanged();
    void submittingChanged();
    void methodsLoadingChanged();
    void payingChanged();
    void orderChanged();
    void methodsChanged();
    void unpaidOrdersChanged();
    // Placing the order would cancel `count` unpaid orders: the view asks the user, then calls
    // replaceUnpaidOrders or keepUnpaidOrders.
    void unpaidOrdersFound(int count);
    // The sheet closes: a payment answer came.
    void closeRequested();
    // After closeRequested, once per sheet: the order was handed over for payment.
    void paid();

protected:
    // Places the order and moves to the order step; a failure leaves the sheet on its first step
    // with a message and the log line `failureLogLine`. When the user has unpaid orders, which
    // the panel would refuse the new order for, the order is held and unpaidOrdersFound asks
    // first; only after replaceUnpaidOrders are they cancelled and the order placed.
    QCoro::Task<> placeOrder(json::Value body, QString failureLogLine, bool logMethods);
    [[nodiscard]] const PaymentData *selectedMethod() const;

private:
    struct HeldOrder
    {
        json::Value body;
        QString failureLogLine;
        bool logMethods = false;
        QStringList unpaid;
    };

    QCoro::Task<> cancelAndPlace(HeldOrder order);
    void setSubmitting(bool on);
    void setMethodsLoading(bool on);
    void setPaying(bool on);

    int m_step = 0;
    bool m_submitting = false;
    bool m_methodsLoading = false;
    bool m_paying = false;
    std::optional<QString> m_tradeNo;
    std::optional<OrderDetail> m_detail;
    QList<PaymentData> m_methods;
    std::optional<long long> m_selected;
    std::optional<HeldOrder> m_held;
};

} // namespace corvana
