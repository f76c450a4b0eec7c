/*
 * Takes an order body through placement and payment. placeOrder() first looks up unpaid orders: if
 * there are some, the order waits in m_held for replaceUnpaidOrders() or keepUnpaidOrders(),
 * otherwise it goes straight to cancelAndPlace(). That fills the order, its payment methods and a
 * default selection, then moves to step 1, where payOrder() checks out with the selected method.
 * m_submitting and m_paying block a second run while one is under way.
 */
#include "screens/dash/purchase/order_sheet_state.h"

#include "base/translation.h"
#include "services/billing_calls.h"
#include "services/toast.h"

namespace corvana {

OrderAmounts OrderSheetState::detail() const
{
    // Before an order is placed every amount reads as zero, as does any amount the order lacks.
    if (!m_detail)
        return {};
    const OrderDetail &detail = *m_detail;
    return {detail.totalAmount.value_or(0), detail.balanceAmount.value_or(0), detail.surplusAmount.value_or(0),
        detail.refundAmount.value_or(0), detail.bounus.value_or(0), detail.getAmount.value_or(0)};
}

QList<PaymentChoice> OrderSheetState::methods() const
{
    QList<PaymentChoice> list;
    const Fen total = m_detail ? m_detail->totalAmount.value_or(0) : 0;
    for (const PaymentData &method : m_methods) {
        const Fen fee = method.totalFee(total);
        list.append({method.id(), method.name(), fee, formatPriceCny(fee), m_selected == method.id()});
    }
    return list;
}

// The pointer refers into m_methods, so it must not be kept across a co_await or a change to that
// list.
const PaymentData *OrderSheetState::selectedMethod() const
{
    if (!m_selected)
        return nullptr;
    for (const PaymentData &method : m_methods) {
        if (method.id() == *m_selected)
            return &method;
    }
    return nullptr;
}

qint64 OrderSheetState::fee() const
{
    return sheetFee(m_detail, selectedMethod());
}

qint64 OrderSheetState::amountDue() const
{
    const Fen total = m_detail ? m_detail->totalAmount.value_or(0) : 0;
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no arguments.
    return corvana::amountDue(total, fee());
}

void OrderSheetState::selectMethod(qint64 id)
{
    for (const PaymentData &method : m_methods) {
        if (method.id() == id && m_selected != id) {
            m_selected = id;
            emit methodsChanged();
            // canPay depends on the selection but notifies through payingChanged.
            emit payingChanged();
            return;
        }
    }
}

void OrderSheetState::setSubmitting(bool on)
{
    if (m_submitting != on) {
        m_submitting = on;
        emit submittingChanged();
    }
}

void OrderSheetState::setMethodsLoading(bool on)
{
    if (m_methodsLoading != on) {
        m_methodsLoading = on;
        emit methodsLoadingChanged();
    }
}

void OrderSheetState::setPaying(bool on)
{
    if (m_paying != on) {
        m_paying = on;
        emit payingChanged();
    }
}

QCoro::Task<> OrderSheetState::placeOrder(json::Value body, QString failureLogLine, bool logMethods)
{
    // An order still waiting for the user's answer blocks a new one, so m_held is not overwritten.
    if (m_submitting || m_held)
        co_return;
    // Raised before the first suspension, so a second call made during the lookup stops at the
    // guard above.
    setSubmitting(true);
    const QPointer<OrderSheetState> self(this);
    QStringList unpaid;
    try {
        unpaid = co_await billing::findPendingOrders(client());
    } catch (...) {
        // Without a panel connection the placement below reports the failure.
    }
    if (!self)
        co_return;
    HeldOrder order{std::move(body), std::move(failureLogLine), logMethods, std::move(unpaid)};
    if (!order.unpaid.isEmpty()) {
        // Counted before the move below empties the list's owner.
        const int count = static_cast<int>(order.unpaid.size());
        m_held = std::move(order);
        // Lowered before the question is asked, because placeHeldOrder() refuses to run while
        // submitting.
        setSubmitting(false);
        emit unpaidOrdersChanged();
        emit unpaidOrdersFound(count);
        co_return;
    }
    co_await cancelAndPlace(std::move(order));
}

void OrderSheetState::replaceUnpaidOrders()
{
    placeHeldOrder();
}

QCoro::Task<> OrderSheetState::placeHeldOrder()
{
    if (!m_held || m_submitting)
        co_return;
    // Taken out of m_held before anything suspends, so a repeated answer finds no order to place.
    HeldOrder order = std::move(*m_held);
    m_held.reset();
    setSubmitting(true);
    emit unpaidOrdersChanged();
    co_await cancelAndPlace(std::move(order));
}

void OrderSheetState::keepUnpaidOrders()
{
    if (!m_held)
        return;
    m_held.reset();
    emit unpaidOrdersChanged();
}

// The order is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<> OrderSheetState::cancelAndPlace(HeldOrder order)
{
    const QPointer<OrderSheetState> self(this);
    // Carried out of the handler so that success and failure share the check on self and the flag
    // resets below.
    std::exception_ptr failure;
    billing::PlacedOrder placed;
    try {
        const auto panelClient = client();
        if (!order.unpaid.isEmpty()) {
            // Runs before placement; if cancelling throws, the new order is not sent.
            co_await billing::cancelPendingOrders(panelClient, order.unpaid);
            if (!self)
                co_return;
        }
        // The callback holds the guarded pointer, so a call after the sheet is gone does nothing.
        std::function<void(bool)> loading = [self](bool on) {
            if (self)
                self->setMethodsLoading(on);
        };
        placed = co_await billing::placeOrder(panelClient, std::move(order.body), std::move(loading), order.logMethods);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setSubmitting(false);
    // Ends the loading state whatever the callback last reported, including after a failure.
    setMethodsLoading(false);
    if (failure) {
        // Only the body was moved out of the order, so its log line is still intact here.
        reportFailure(order.failureLogLine, failure, QT_TR_NOOP("purchase.order_failed"));
        co_return;
    }
    m_tradeNo = placed.tradeNo;
    m_detail = placed.detail;
    m_methods = placed.methods;
    // The first method is preselected; with an empty list nothing is selected and canPay stays
    // false.
    m_selected = m_methods.isEmpty() ? std::nullopt : std::optional<long long>(m_methods.first().id());
    m_step = 1;
    // The signals follow once all fields are set, so a handler reading any of them sees the new
    // order whole.
    emit orderChanged();
    emit methodsChanged();
    emit payingChanged();
    emit stepChanged();
}

void OrderSheetState::pay()
{
    payOrder();
}

QCoro::Task<> OrderSheetState::payOrder()
{
    const PaymentData *method = selectedMethod();
    if (!method || !m_tradeNo || m_paying)
        co_return;
    setPaying(true);
    // Trade number and method id are copied into the request, which then does not depend on the
    // method pointer or on members.
    const auto checkout = [tradeNo = *m_tradeNo, methodId = method->id()](std::shared_ptr<ApiClient> api) {
        return billing::checkout(std::move(api), tradeNo, methodId);
    };
    const auto checkedOut = co_await sendService<json::Value>(checkout, QString(), QT_TR_NOOP("purchase.pay_failed"));
    if (checkedOut.screenGone)
        co_return;
    if (!checkedOut.ok()) {
        // Lowered only on failure, to allow another try. After an accepted checkout m_paying stays
        // true, so this sheet cannot pay twice.
        setPaying(false);
        emit showMessage(AppToast::Error, checkedOut.error);
        co_return;
    }
    const json::Value &answer = *checkedOut.value;
    emit closeRequested();
    emit paid();
    if (PanelAccess *access = panel())
        access->noteOrdersChanged();
    const CheckoutOutcome outcome = interpretCheckout(&answer, CheckoutPlace::Sheet);
    // The answer decides the ending: an address to continue at is opened, anything else shows the
    // success message.
    if (outcome.opensBrowser())
        openAddress(outcome.address);
    else
        showSuccess(QT_TR_NOOP("purchase.pay_success"));
}

} // namespace corvana
