#pragma once

#include "base/json_read.h"
#include "models/order_records.h"
#include "models/plan_data.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The panel's plan, coupon and order calls. Each is one attempt; a failed call throws (an
// ApiError, or json::InputError for an answer of the wrong shape) and the caller shows it
// with extractErrorMessage. Nothing here keeps state between calls.
namespace corvana {

class ApiClient;

namespace billing {

// The plans in panel order; a payload that is not a list fails.
QCoro::Task<QList<PlanData>> fetchPlans(std::shared_ptr<ApiClient> client);
// A coupon record, or none when the panel answered with something else than an object.
QCoro::Task<std::optional<CouponData>> checkCoupon(std::shared_ptr<ApiClient> client, QString code, long long planId);
// The trade number of the saved order.
QCoro::Task<QString> saveOrder(std::shared_ptr<ApiClient> client, json::Value body);
// The payload of "user/order/detail" as it came (null when there was none).
QCoro::Task<json::Value> orderDetail(std::shared_ptr<ApiClient> client, QString tradeNo);
// The payload of "user/order/getPaymentMethod" as it came (null when there was none).
QCoro::Task<json::Value> paymentMethods(std::shared_ptr<ApiClient> client);
// The payload of "user/order/checkout" (null when there was none).
QCoro::Task<json::Value> checkout(std::shared_ptr<ApiClient> client, QString tradeNo, long long methodId);
// Whether "user/order/check" still reports the order as unpaid.
QCoro::Task<bool> isOrderPending(std::shared_ptr<ApiClient> client, QString tradeNo);
QCoro::Task<> cancelOrder(std::shared_ptr<ApiClient> client, QString tradeNo);

// The trade numbers of the user's unpaid orders, in list order. A failed look-up gives none:
// placing an order must not depend on it.
QCoro::Task<QStringList> findPendingOrders(std::shared_ptr<ApiClient> client);
// Cancels `tradeNumbers` one after the other before a new order is placed. The first failure
// ends it quietly: placing the order goes on regardless.
QCoro::Task<> cancelPendingOrders(std::shared_ptr<ApiClient> client, QStringList tradeNumbers);

struct PlacedOrder
{
    QString tradeNo;
    OrderDetail detail;
    QList<PaymentData> methods;
};

// Saves an order with `body`, reads its amounts and the payment methods. `methodsLoading` is
// told when the method list starts and stops loading; `logMethods` writes the method list to
// the application log (the plan order does, the deposit order does not).
QCoro::Task<PlacedOrder> placeOrder(
    std::shared_ptr<ApiClient> client, json::Value body, std::function<void(bool)> methodsLoading, bool logMethods);

} // namespace billing
} // namespace corvana
