/*
 * Wraps the panel's plan, coupon and order requests in coroutines that await one ApiClient call,
 * unwrap the data part of the answer and, where a record is wanted, pass it on to a parser.
 * Parameters are taken by value so that they live in the coroutine frame while a call is
 * suspended. placeOrder chains the calls, since the trade number from saving is needed to read the
 * detail. Failures travel to the caller as exceptions, except in the two pending-order helpers,
 * which swallow them.
 */
#include "services/billing_calls.h"

#include "base/app_logger.h"
#include "services/panel_paths.h"
#include "services/request.h"

#include <QMap>

#include <utility>

namespace corvana::billing {

namespace {

// Bodies and queries are built outside the coroutines (g++ 12 cannot keep the literals of a
// braced initialiser in a coroutine frame).
QMap<QString, QString> tradeQuery(const QString &tradeNo)
{
    // Used where the panel takes the trade number in the query (detail and check); cancel and
    // checkout send it in the body.
    QMap<QString, QString> query;
    query.insert(QStringLiteral("trade_no"), tradeNo);
    return query;
}

json::Value tradeBody(const QString &tradeNo)
{
    json::Value body = json::Value::object();
    body["trade_no"] = tradeNo.toStdString();
    return body;
}

json::Value checkoutBody(const QString &tradeNo, long long methodId)
{
    // Extends the trade body: order "T1" with method 3 gives {"trade_no":"T1","method":3}.
    json::Value body = tradeBody(tradeNo);
    body["method"] = methodId;
    return body;
}

json::Value payloadOf(const ApiResponse &response)
{
    // An answer without data becomes a null value, so callers can pass on its address without a
    // test but cannot tell it from a null the panel sent.
    auto data = extractData(response);
    return data ? std::move(*data) : json::Value();
}

} // namespace

QCoro::Task<QList<PlanData>> fetchPlans(std::shared_ptr<ApiClient> client)
{
    const ApiResponse response = co_await client->get(panel_paths::kPlanFetch);
    const json::Value payload = listData(response);
    co_return plansFromPayload(&payload);
}

QCoro::Task<std::optional<CouponData>> checkCoupon(std::shared_ptr<ApiClient> client, QString code, long long planId)
{
    std::optional<json::Value> body = couponCheckBody(code, planId);
    const ApiResponse response = co_await client->post(panel_paths::kCouponCheck, std::move(body));
    const json::Value payload = payloadOf(response);
    co_return couponFromPayload(&payload);
}

QCoro::Task<QString> saveOrder(std::shared_ptr<ApiClient> client, json::Value body)
{
    std::optional<json::Value> request = std::move(body);
    const ApiResponse response = co_await client->post(panel_paths::kOrderSave, std::move(request));
    const json::Value payload = payloadOf(response);
    co_return tradeNoFromPayload(&payload);
}

QCoro::Task<json::Value> orderDetail(std::shared_ptr<ApiClient> client, QString tradeNo)
{
    QMap<QString, QString> query = tradeQuery(tradeNo);
    const ApiResponse response = co_await client->get(panel_paths::kOrderDetail, std::move(query));
    co_return payloadOf(response);
}

QCoro::Task<json::Value> paymentMethods(std::shared_ptr<ApiClient> client)
{
    const ApiResponse response = co_await client->get(panel_paths::kPaymentMethods);
    co_return payloadOf(response);
}

QCoro::Task<json::Value> checkout(std::shared_ptr<ApiClient> client, QString tradeNo, long long methodId)
{
    std::optional<json::Value> body = checkoutBody(tradeNo, methodId);
    const ApiResponse response = co_await client->post(panel_paths::kOrderCheckout, std::move(body));
    co_return payloadOf(response);
}

QCoro::Task<bool> isOrderPending(std::shared_ptr<ApiClient> client, QString tradeNo)
{
    QMap<QString, QString> query = tradeQuery(tradeNo);
    const ApiResponse response = co_await client->get(panel_paths::kOrderCheck, std::move(query));
    // Calls extractData directly so that missing data reaches isStillPending as a null pointer,
    // not as a pointer to a null value.
    const auto data = extractData(response);
    co_return isStillPending(data ? &*data : nullptr);
}

QCoro::Task<> cancelOrder(std::shared_ptr<ApiClient> client, QString tradeNo)
{
    std::optional<json::Value> body = tradeBody(tradeNo);
    // The answer is not read; returning without an exception is the sign of success.
    co_await client->post(panel_paths::kOrderCancel, std::move(body));
}

QCoro::Task<QStringList> findPendingOrders(std::shared_ptr<ApiClient> client)
{
    // Covers the parsing too, so a list in an unexpected shape also ends as "no pending orders".
    try {
        const ApiResponse response = co_await client->get(panel_paths::kOrderFetch);
        const json::Value payload = payloadOf(response);
        co_return pendingTradeNumbers(&payload);
    } catch (...) {
        // The panel itself says so if an unpaid order blocks the new one.
    }
    co_return QStringList();
}

QCoro::Task<> cancelPendingOrders(std::shared_ptr<ApiClient> client, QStringList tradeNumbers)
{
    // The try encloses the whole loop: if the second of three orders is refused, the first stays
    // cancelled and the third is not attempted.
    try {
        for (const QString &tradeNo : tradeNumbers)
            co_await cancelOrder(client, tradeNo);
    } catch (...) {
        // A stale order the panel refuses to cancel must not stop the purchase; the panel
        // itself says so if it blocks the new order.
    }
}

QCoro::Task<PlacedOrder> placeOrder(
    std::shared_ptr<ApiClient> client, json::Value body, std::function<void(bool)> methodsLoading, bool logMethods)
{
    PlacedOrder placed;
    // Once this returns the order is saved; a failure further down throws without handing the
    // caller its trade number.
    placed.tradeNo = co_await saveOrder(client, std::move(body));
    const json::Value detail = co_await orderDetail(client, placed.tradeNo);
    placed.detail = orderDetailFromPayload(&detail);
    if (methodsLoading)
        methodsLoading(true);
    json::Value methods;
    try {
        methods = co_await paymentMethods(client);
    } catch (...) {
        // Ends the loading state before the error goes on, or the caller would keep showing it.
        if (methodsLoading)
            methodsLoading(false);
        throw;
    }
    // Comes before the shape check, so a malformed list also finds loading ended.
    if (methodsLoading)
        methodsLoading(false);
    // Logs the raw answer ahead of parsing, so one that is rejected below can still be read in the
    // log.
    if (logMethods)
        appLogger().i(QStringLiteral("Fetched payment methods: ") + QString::fromStdString(methods.dump()));
    auto list = paymentMethodsFromPayload(&methods);
    if (!list)
        throw json::InputError("payment methods are not a list");
    placed.methods = std::move(*list);
    co_return placed;
}

} // namespace corvana::billing
