#pragma once

#include "models/plan_data.h"
#include "screens/dash/purchase/rich_content_parser.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// One plan of the shop as its card shows it. It carries the panel's plan itself, so the buy
// sheet is handed the plan with its prices as read once from the panel's answer.
class ShopPlan
{
    Q_GADGET
    QML_VALUE_TYPE(shopPlan)
    Q_PROPERTY(qint64 id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(qint64 transferEnable READ transferEnable CONSTANT)
    Q_PROPERTY(bool soldOut READ soldOut CONSTANT)
    // The description as RichContentParser reads it.
    Q_PROPERTY(corvana::RichContentView rich READ rich CONSTANT)
    // The cheapest priced period: its key ("month_price"), price in fen, translated label,
    // and the button text ("¥12", or "from ¥12" when other periods are priced too).
    Q_PROPERTY(bool hasOffer READ hasOffer CONSTANT)
    Q_PROPERTY(QString offerKey MEMBER offerKey CONSTANT)
    Q_PROPERTY(qint64 offerPrice MEMBER offerPrice CONSTANT)
    Q_PROPERTY(QString offerLabel MEMBER offerLabel CONSTANT)
    Q_PROPERTY(QString offerText MEMBER offerText CONSTANT)
    // False for the user's own plan as the subscription tells it (the home tab's renew and
    // reset offers): the buy sheet then fetches its prices from the shop's list.
    Q_PROPERTY(bool pricesKnown READ pricesKnown CONSTANT)
public:
    ShopPlan() = default;
    // The card of `plan`, its texts in the language active now.
    explicit ShopPlan(PlanData plan);
    // The user's own plan from the subscription record, whose prices are the shop's to give.
    [[nodiscard]] static ShopPlan subscribed(PlanData plan);

    [[nodiscard]] const PlanData &plan() const { return m_plan; }
    [[nodiscard]] qint64 id() const { return m_plan.id(); }
    [[nodiscard]] QString name() const { return m_plan.name(); }
    [[nodiscard]] QString content() const { return m_plan.content(); }
    [[nodiscard]] qint64 transferEnable() const { return m_plan.transferEnable(); }
    [[nodiscard]] bool soldOut() const { return m_plan.isSoldOut(); }
    [[nodiscard]] RichContentView rich() const { return RichContentParser::contentOf(m_plan.content()); }
    [[nodiscard]] bool hasOffer() const { return !offerKey.isEmpty(); }
    [[nodiscard]] bool pricesKnown() const { return m_pricesKnown; }

    QString offerKey;
    qint64 offerPrice = 0;
    QString offerLabel;
    QString offerText;

    friend bool operator==(const ShopPlan &, const ShopPlan &) = default;

private:
    PlanData m_plan;
    bool m_pricesKnown = true;
};

// One period chip of the buy sheet.
struct PeriodOption
{
    Q_GADGET
    QML_VALUE_TYPE(periodOption)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    // In fen.
    Q_PROPERTY(qint64 price MEMBER price CONSTANT)
    Q_PROPERTY(QString priceText MEMBER priceText CONSTANT)
public:
    QString label;
    QString key;
    qint64 price = 0;
    QString priceText;

    friend bool operator==(const PeriodOption &, const PeriodOption &) = default;
};

// One payment method tile: the sheets show the fee it adds to the order total, the order
// page only the name.
struct PaymentChoice
{
    Q_GADGET
    QML_VALUE_TYPE(paymentChoice)
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    // In fen.
    Q_PROPERTY(qint64 fee MEMBER fee CONSTANT)
    Q_PROPERTY(QString feeText MEMBER feeText CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
public:
    qint64 id = 0;
    QString name;
    qint64 fee = 0;
    QString feeText;
    bool selected = false;

    friend bool operator==(const PaymentChoice &, const PaymentChoice &) = default;
};

// The placed order's amounts in fen, 0 where the panel sent none.
struct OrderAmounts
{
    Q_GADGET
    QML_VALUE_TYPE(orderAmounts)
    Q_PROPERTY(qint64 totalAmount MEMBER totalAmount CONSTANT)
    Q_PROPERTY(qint64 balanceAmount MEMBER balanceAmount CONSTANT)
    Q_PROPERTY(qint64 surplusAmount MEMBER surplusAmount CONSTANT)
    Q_PROPERTY(qint64 refundAmount MEMBER refundAmount CONSTANT)
    // The deposit bonus, under the panel's own spelling.
    Q_PROPERTY(qint64 bounus MEMBER bounus CONSTANT)
    Q_PROPERTY(qint64 getAmount MEMBER getAmount CONSTANT)
public:
    qint64 totalAmount = 0;
    qint64 balanceAmount = 0;
    qint64 surplusAmount = 0;
    qint64 refundAmount = 0;
    qint64 bounus = 0;
    qint64 getAmount = 0;

    friend bool operator==(const OrderAmounts &, const OrderAmounts &) = default;
};

// One card of the order list.
struct OrderSummary
{
    Q_GADGET
    QML_VALUE_TYPE(orderSummary)
    Q_PROPERTY(QString tradeNo MEMBER tradeNo CONSTANT)
    Q_PROPERTY(QString statusLabel MEMBER statusLabel CONSTANT)
    // A BillingTones name.
    Q_PROPERTY(QString statusTone MEMBER statusTone CONSTANT)
    Q_PROPERTY(QString planName MEMBER planName CONSTANT)
    Q_PROPERTY(QString periodText MEMBER periodText CONSTANT)
    Q_PROPERTY(QString timeText MEMBER timeText CONSTANT)
    Q_PROPERTY(QString totalText MEMBER totalText CONSTANT)
public:
    QString tradeNo;
    QString statusLabel;
    QString statusTone;
    QString planName;
    QString periodText;
    QString timeText;
    QString totalText;

    friend bool operator==(const OrderSummary &, const OrderSummary &) = default;
};

// One label-value line of the order page.
struct DetailRow
{
    Q_GADGET
    QML_VALUE_TYPE(detailRow)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString value MEMBER value CONSTANT)
    // The value is the trade number, which the row copies when pressed.
    Q_PROPERTY(bool copyable MEMBER copyable CONSTANT)
public:
    QString label;
    QString value;
    bool copyable = false;

    friend bool operator==(const DetailRow &, const DetailRow &) = default;
};

} // namespace corvana
