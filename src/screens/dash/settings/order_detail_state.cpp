/*
 * Loads one order together with the payment methods and turns them into rows, a status look and a
 * payable amount. load() fills the order, the method list and a first choice, then runs a timer
 * while the order is pending; a tick that finds it no longer pending stops the timer and loads
 * again. Paying and cancelling have their own busy flags and tell the panel when orders changed.
 * The page can be destroyed while a call is out, so the member coroutines check for that after an
 * await before they touch members.
 */
#include "screens/dash/settings/order_detail_state.h"

#include "base/translation.h"
#include "models/plan_data.h"
#include "screens/dash/settings/order_presentation.h"
#include "services/billing_calls.h"
#include "services/toast.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvana {

namespace {

QString tr(const char *key)
{
    return trKey(QString::fromLatin1(key));
}

// Runs a call to its end and hands back its value or its failure, so that two calls can run
// side by side and both be waited for.
QCoro::Task<std::pair<json::Value, std::exception_ptr>> settled(QCoro::Task<json::Value> call)
{
    // A failure is stored instead of thrown: a null second means that first holds the answer.
    std::pair<json::Value, std::exception_ptr> result;
    try {
        result.first = co_await std::move(call);
    } catch (...) {
        result.second = std::current_exception();
    }
    co_return result;
}

DetailRow row(const char *labelKey, const QString &value, bool copyable = false)
{
    return {tr(labelKey), value, copyable};
}

} // namespace

OrderDetailState::OrderDetailState(QObject *parent)
    : BillingState(nullptr, parent)
{
    // The timer is not started here; startPolling() does that once a load has found a pending
    // order.
    m_poll.setInterval(5000);
    connect(&m_poll, &QTimer::timeout, this, [this] { pollOnce(); });
}

OrderDetailState::OrderDetailState(PanelAccess &panel, QObject *parent)
    : OrderDetailState(parent)
{
    setPanel(&panel);
}

void OrderDetailState::setTradeNo(const QString &tradeNo)
{
    if (m_tradeNo != tradeNo) {
        m_tradeNo = tradeNo;
        emit tradeNoChanged();
    }
}

long long OrderDetailState::status() const
{
    // Without an order this gives 0, the same number as a pending order, which is why pending()
    // also asks whether an order is held.
    return m_order ? orderview::statusOf(*m_order) : 0;
}

bool OrderDetailState::isDeposit() const
{
    return m_order && json::qtext(*m_order, "period") == QLatin1String("deposit");
}

Fen OrderDetailState::total() const
{
    return m_order ? orderview::amountOf(*m_order, "total_amount") : 0;
}

// Looks the chosen id up in the current list instead of keeping a pointer, because a reload
// replaces the list. The result is null when nothing is chosen or the id is no longer offered. It
// points into m_methods, so it must not be used after an await.
const PaymentData *OrderDetailState::selectedMethod() const
{
    if (!m_selected)
        return nullptr;
    for (const PaymentData &method : m_methods) {
        if (method.id() == *m_selected)
            return &method;
    }
    return nullptr;
}

Fen OrderDetailState::fee() const
{
    return detailPageFee(total(), selectedMethod());
}

QString OrderDetailState::statusLabel() const
{
    return tr(orderview::detailStatus(status()).labelKey);
}

QString OrderDetailState::statusTone() const
{
    return QString::fromLatin1(orderview::detailStatus(status()).tone);
}

QString OrderDetailState::statusIcon() const
{
    return QString::fromLatin1(orderview::detailStatus(status()).icon);
}

QList<DetailRow> OrderDetailState::planRows() const
{
    QList<DetailRow> rows;
    if (!m_order)
        return rows;
    const json::Value *plan = json::member(*m_order, "plan");
    if (isDeposit()) {
        rows << row(QT_TR_NOOP("purchase.plan_info"), tr(QT_TR_NOOP("deposit.title")));
        rows << row(QT_TR_NOOP("purchase.billing_period"), tr(QT_TR_NOOP("deposit.title")));
        return rows;
    }
    rows << row(QT_TR_NOOP("purchase.plan_info"), plan && plan->is_object() ? json::qtext(*plan, "name") : QString());
    rows << row(QT_TR_NOOP("purchase.billing_period"), orderview::periodText(*m_order));
    if (plan && plan->is_object()) {
        if (const long long gb = json::integerOf(json::member(*plan, "transfer_enable")).value_or(0); gb > 0)
            rows << row(QT_TR_NOOP("traffic.remaining"), QString::number(gb) + QStringLiteral(" GB"));
    }
    return rows;
}

QList<DetailRow> OrderDetailState::orderRows() const
{
    QList<DetailRow> rows;
    if (!m_order)
        return rows;
    const json::Value &order = *m_order;
    rows << row(QT_TR_NOOP("orders.order_no"), m_tradeNo, true);
    rows << row(QT_TR_NOOP("orders.order_time"), orderview::timeText(order));
    if (isDeposit()) {
        rows << row(QT_TR_NOOP("deposit.bonus_amount"), formatPriceCnyFixed(orderview::amountOf(order, "bounus")));
        rows << row(
            QT_TR_NOOP("deposit.actual_received"), formatPriceCnyFixed(orderview::amountOf(order, "get_amount")));
    } else {
        // The plan's own price for the ordered period; the row is left out when there is no plan
        // object or it has no price for that period.
        if (const json::Value *plan = json::member(order, "plan"); plan && plan->is_object()) {
            if (const auto price = PlanData::fromJson(*plan).price(json::qtext(order, "period")))
                rows << row(QT_TR_NOOP("purchase.plan_amount"), formatPriceCnyFixed(*price));
        }
        if (const Fen discount = orderview::amountOf(order, "discount_amount"); discount > 0)
            rows << row(QT_TR_NOOP("purchase.discount"), QStringLiteral("-") + formatPriceCnyFixed(discount));
    }
    // The balance used and the credit left from the old plan are taken off the price and carry
    // the minus sign the discount carries; the refund goes back to the balance and has none.
    struct Amount
    {
        const char *label;
        const char *key;
        bool deducted;
    };
    const Amount amounts[] = {
        {QT_TR_NOOP("purchase.balance_deduct"), "balance_amount", true},
        {QT_TR_NOOP("purchase.plan_balance_deduct"), "surplus_amount", true},
        {QT_TR_NOOP("purchase.refund_amount"), "refund_amount", false},
    };
    // Zero and missing amounts give no row. A surplus of 1500 fen is listed with a leading minus,
    // a refund of 1500 fen without one.
    for (const Amount &entry : amounts) {
        if (const Fen amount = orderview::amountOf(order, entry.key); amount > 0)
            rows << row(entry.label, (entry.deducted ? QStringLiteral("-") : QString()) + formatPriceCnyFixed(amount));
    }
    if (const Fen handling = fee(); handling > 0)
        rows << row(QT_TR_NOOP("purchase.fee"), formatPriceCnyFixed(handling));
    rows << row(QT_TR_NOOP("purchase.order_amount"), formatPriceCnyFixed(total()));
    return rows;
}

QList<PaymentChoice> OrderDetailState::methods() const
{
    QList<PaymentChoice> list;
    const Fen orderTotal = total();
    for (const PaymentData &method : m_methods) {
        const Fen fee = detailPageFee(orderTotal, &method);
        list.append({method.id(), method.name(), fee, formatPriceCnyFixed(fee), m_selected == method.id()});
    }
    return list;
}

bool OrderDetailState::showMethods() const
{
    // The choice of methods disappears when nothing is left to pay, even though the order may
    // still be pending.
    return pending() && !m_methods.isEmpty() && amountDue(total(), fee()) > 0;
}

QString OrderDetailState::payableText() const
{
    return formatPriceCnyFixed(amountDue(total(), fee()));
}

void OrderDetailState::setLoading(bool loading)
{
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void OrderDetailState::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
}

void OrderDetailState::reload()
{
    load();
}

void OrderDetailState::selectMethod(qint64 id)
{
    // An id that is not in the list, or is already chosen, changes nothing and emits nothing. A
    // new choice changes the fee, so the order rows are announced along with the methods.
    for (const PaymentData &method : m_methods) {
        if (method.id() == id && m_selected != id) {
            m_selected = id;
            emit orderRowsChanged();
            emit methodsChanged();
            return;
        }
    }
}

QCoro::Task<> OrderDetailState::load()
{
    // A call made while a load is running returns at once without waiting for it; loadFinished
    // comes from the running one.
    if (m_loadRunning)
        co_return;
    m_loadRunning = true;
    setLoading(true);
    setError({});
    const QPointer<OrderDetailState> self(this);
    std::exception_ptr failure;
    json::Value detail;
    json::Value methods;
    try {
        const auto panelClient = client();
        // Both at once; the page waits for the two answers.
        auto detailTask = settled(billing::orderDetail(panelClient, m_tradeNo));
        auto methodsTask = settled(billing::paymentMethods(panelClient));
        // Both results are collected before a failure is rethrown, so neither call is still
        // running when the error is handled. If both fail, the order's failure is the one
        // reported.
        auto detailResult = co_await std::move(detailTask);
        auto methodsResult = co_await std::move(methodsTask);
        if (detailResult.second)
            std::rethrow_exception(detailResult.second);
        if (methodsResult.second)
            std::rethrow_exception(methodsResult.second);
        detail = std::move(detailResult.first);
        methods = std::move(methodsResult.first);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loadRunning = false;
    if (!failure) {
        // An answer that is not an object leaves no order, which ends in the load_failed text and
        // loadFinished(false) although the calls succeeded. When a call fails this block is
        // skipped and an order loaded earlier stays.
        m_order.reset();
        if (detail.is_object())
            m_order = detail;
        try {
            m_methods = paymentMethodsFromPayload(&methods).value_or(QList<PaymentData>());
        } catch (...) {
            // A method list the client cannot read is shown as no methods.
            m_methods.clear();
        }
        // An earlier choice survives a reload; the first method is taken only when nothing has
        // been chosen yet.
        if (!m_selected && !m_methods.isEmpty())
            m_selected = m_methods.first().id();
    }
    if (!failure) {
        // Sent once order, methods and choice are all in place, because the order rows and the
        // payable text combine the three.
        emit orderChanged();
        emit orderRowsChanged();
        emit methodsChanged();
    }
    setLoading(false);
    if (failure)
        setError(failureMessage(failure, QT_TR_NOOP("common.load_failed")));
    else if (!m_order)
        setError(tr(QT_TR_NOOP("common.load_failed")));
    else
        startPolling();
    emit loadFinished(!failure && m_order);
}

void OrderDetailState::startPolling()
{
    const bool was = m_poll.isActive();
    // Stopping first gives a reload a full new period and ends the poll when the order is no
    // longer pending. pollingChanged is emitted only if the timer's state differs from before.
    m_poll.stop();
    if (pending())
        m_poll.start();
    if (was != m_poll.isActive())
        emit pollingChanged();
}

QCoro::Task<> OrderDetailState::pollOnce()
{
    // A tick is dropped while the previous request is still out, so slow answers do not pile up.
    if (m_tickRunning)
        co_return;
    m_tickRunning = true;
    const QPointer<OrderDetailState> self(this);
    // Starts as true so that a failed request counts as still pending and the timer keeps going.
    bool stillPending = true;
    try {
        const auto panelClient = client();
        stillPending = co_await billing::isOrderPending(panelClient, m_tradeNo);
    } catch (...) {
        // The next tick tries again.
    }
    if (!self)
        co_return;
    m_tickRunning = false;
    if (stillPending)
        co_return;
    // The answer says only that the order left the pending state, so load() fetches the details
    // anew; it starts the poll again should they still say pending.
    m_poll.stop();
    emit pollingChanged();
    load();
    if (PanelAccess *access = panel())
        access->noteOrdersChanged();
}

void OrderDetailState::pay()
{
    checkout();
}

QCoro::Task<> OrderDetailState::checkout()
{
    const PaymentData *method = selectedMethod();
    if (!method || m_paying)
        co_return;
    m_paying = true;
    emit busyChanged();
    // The lambda copies the trade number and the method id, since a reload during the request
    // could replace m_methods and leave the method pointer dangling.
    const auto call = [tradeNo = m_tradeNo, methodId = method->id()](std::shared_ptr<ApiClient> api) {
        return billing::checkout(std::move(api), tradeNo, methodId);
    };
    const auto answer = co_await sendService<json::Value>(call, QString(), QT_TR_NOOP("purchase.pay_failed"));
    if (answer.screenGone)
        co_return;
    if (!answer.ok()) {
        emit showMessage(AppToast::Error, answer.error);
    } else {
        const CheckoutOutcome outcome = interpretCheckout(&*answer.value, CheckoutPlace::OrderDetailPage);
        // After opening the browser the order is not reloaded here; the poll notices the payment
        // later. Otherwise it is loaded again right away to show its new state.
        if (outcome.opensBrowser()) {
            openAddress(outcome.address);
        } else {
            showSuccess(QT_TR_NOOP("purchase.pay_success"));
            load();
        }
        if (PanelAccess *access = panel())
            access->noteOrdersChanged();
    }
    m_paying = false;
    emit busyChanged();
}

void OrderDetailState::cancel()
{
    cancelOrder();
}

QCoro::Task<> OrderDetailState::cancelOrder()
{
    if (m_cancelling)
        co_return;
    m_cancelling = true;
    emit busyChanged();
    const auto cancel = [tradeNo = m_tradeNo](
                            std::shared_ptr<ApiClient> api) { return billing::cancelOrder(std::move(api), tradeNo); };
    const auto outcome = co_await sendService<void>(cancel, QString(), QT_TR_NOOP("network.operation_failed"));
    if (outcome.screenGone)
        co_return;
    // The busy flag is cleared before the outcome is examined, so a failed cancellation can be
    // tried again.
    m_cancelling = false;
    emit busyChanged();
    if (!outcome.ok()) {
        emit showMessage(AppToast::Error, outcome.error);
        co_return;
    }
    // Stopped so that no further tick asks about the cancelled order while the page is closing.
    m_poll.stop();
    showSuccess(QT_TR_NOOP("orders.status_cancelled"));
    if (PanelAccess *access = panel())
        access->noteOrdersChanged();
    emit closeRequested(true);
}

void OrderDetailState::copyTradeNo()
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_tradeNo);
    showSuccess(QT_TR_NOOP("common.copy"));
}

} // namespace corvana
