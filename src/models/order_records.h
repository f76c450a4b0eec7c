#pragma once

#include "base/json_read.h"
#include "models/money.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The records of the order flow and the pure rules around the panel's order operations. The
// requests themselves belong to the screens' panel calls; what they send and how their answers
// are read is decided here, so every sheet and page reads them alike.
namespace corvana {

// A validated coupon ("user/coupon/check"). The code itself is not kept: the code the user
// typed is what goes with the order.
class CouponData
{
public:
    // Throws json::InputError when "type" is not an integer or "value" not a number.
    [[nodiscard]] static CouponData fromJson(const json::Value &object);

    // 1: a fixed amount in fen off; anything else: a percentage off.
    [[nodiscard]] long long type() const { return m_type; }
    [[nodiscard]] std::optional<long long> value() const { return m_value; }
    // The period keys the coupon is valid for; none means every period.
    [[nodiscard]] const std::optional<QStringList> &limitPeriod() const { return m_limitPeriod; }

    [[nodiscard]] Fen discountAmount(Fen amount) const;
    [[nodiscard]] bool appliesTo(const QString &periodKey) const;

private:
    long long m_type = 1;
    std::optional<long long> m_value;
    std::optional<QStringList> m_limitPeriod;
};

// One payment method ("user/order/getPaymentMethod").
class PaymentData
{
public:
    // Throws json::InputError when "id" is not an integer.
    [[nodiscard]] static PaymentData fromJson(const json::Value &object);

    [[nodiscard]] long long id() const { return m_id; }
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] std::optional<double> handlingFeeFixed() const { return m_feeFixed; }
    [[nodiscard]] std::optional<double> handlingFeePercent() const { return m_feePercent; }

    // The handling fee on an amount in fen: amount × percent / 100 + fixed, rounded once.
    [[nodiscard]] Fen totalFee(Fen amount) const;

private:
    long long m_id = 0;
    QString m_name;
    std::optional<double> m_feeFixed;
    std::optional<double> m_feePercent;
};

// The amounts of one order as the buy and deposit sheets show them, all in fen.
struct OrderDetail
{
    std::optional<Fen> totalAmount;
    std::optional<Fen> balanceAmount;
    std::optional<Fen> surplusAmount;
    std::optional<Fen> refundAmount;
    std::optional<Fen> bounus; // the panel's spelling
    std::optional<Fen> getAmount;

    [[nodiscard]] static OrderDetail fromJson(const json::Value &object);
};

// ---- Order status --------------------------------------------------------------------------

namespace OrderStatus {
inline constexpr long long Pending = 0;
inline constexpr long long Processing = 1; // shown as paid
inline constexpr long long Cancelled = 2;
inline constexpr long long Completed = 3; // shown as paid
inline constexpr long long Credited = 4; // paid on the detail page, unlisted in the list
// A status no one can read; shown like other unknown codes, never as payable.
inline constexpr long long Unreadable = -1;
} // namespace OrderStatus

// An order object's "status": missing or null counts as pending, a value that is no integer
// as Unreadable.
[[nodiscard]] long long orderStatusOf(const json::Value &order);

// ---- Panel payloads ------------------------------------------------------------------------

// "user/coupon/check": an object is a coupon (json::InputError when its fields are of the
// wrong kind), anything else means no coupon.
[[nodiscard]] std::optional<CouponData> couponFromPayload(const json::Value *payload);

// "user/order/fetch": the order objects in panel order; anything but a list gives none.
[[nodiscard]] QList<json::Value> ordersFromPayload(const json::Value *payload);

// The pending-order sweep, without its calls: the trade numbers to cancel, in list order.
// Items count when they are objects whose "status" is the number 0 and whose "trade_no"
// (as text) is not empty.
[[nodiscard]] QStringList pendingTradeNumbers(const json::Value *ordersPayload);

// "user/order/save": the trade number of the new order. Throws json::InputError when the
// payload is not a text.
[[nodiscard]] QString tradeNoFromPayload(const json::Value *payload);

// "user/order/detail" for the sheets. Throws json::InputError when the payload is no object.
[[nodiscard]] OrderDetail orderDetailFromPayload(const json::Value *payload);

// "user/order/getPaymentMethod": the methods of a list in panel order (object items only);
// null or absent gives an empty list; any other payload gives no value (the sheets fail on
// it, the order detail page takes it as no methods). Throws json::InputError when an item's
// fields are of the wrong kind.
[[nodiscard]] std::optional<QList<PaymentData>> paymentMethodsFromPayload(const json::Value *payload);

// "user/order/check": whether the order is still unpaid (no status, or 0).
[[nodiscard]] bool isStillPending(const json::Value *checkPayload);

// ---- Request bodies ------------------------------------------------------------------------

[[nodiscard]] json::Value couponCheckBody(const QString &typedCode, long long planId);
// A plan order; the coupon code goes with it only when a coupon was validated.
[[nodiscard]] json::Value planOrderBody(
    long long planId, const QString &periodKey, const std::optional<QString> &validatedCouponCode);
[[nodiscard]] json::Value depositOrderBody(Fen amount);

// ---- Checkout and amounts ------------------------------------------------------------------

enum class CheckoutPlace { Sheet, OrderDetailPage };

struct CheckoutOutcome
{
    // A payment address to open in the system browser; empty when the order counts as paid.
    QString address;
    [[nodiscard]] bool opensBrowser() const { return !address.isEmpty(); }
};

// The sheets open only answers that begin with "http"; the order detail page opens any
// non-empty text (payment apps answer with their own link schemes).
[[nodiscard]] CheckoutOutcome interpretCheckout(const json::Value *payload, CheckoutPlace place);

// The handling fee on the order step of the sheets: 0 without a method or a detail, a
// missing total counting as 0.
[[nodiscard]] Fen sheetFee(const std::optional<OrderDetail> &detail, const PaymentData *method);
// The same for the order detail page: 0 without a method or when the total is 0 or less.
[[nodiscard]] Fen detailPageFee(Fen total, const PaymentData *method);
// Total plus fee, saturating instead of overflowing.
[[nodiscard]] Fen amountDue(Fen total, Fen fee) noexcept;

} // namespace corvana
