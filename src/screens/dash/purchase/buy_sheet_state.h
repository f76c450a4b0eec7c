#pragma once

#include "models/order_records.h"
#include "models/plan_data.h"
#include "screens/dash/purchase/billing_views.h"
#include "screens/dash/purchase/order_sheet_state.h"

#include <QList>
#include <QVariant>

#include <optional>

namespace corvana {

// The buy sheet: period and coupon on the first step, then the shared order step.
class BuySheetState : public OrderSheetState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString planName READ planName NOTIFY planChanged)
    Q_PROPERTY(bool showResetPrice READ showResetPrice NOTIFY planChanged)
    // The periods on offer.
    Q_PROPERTY(QList<corvana::PeriodOption> periods READ periods NOTIFY planChanged)
    Q_PROPERTY(QString periodKey READ periodKey NOTIFY periodChanged)
    Q_PROPERTY(qint64 periodFen READ periodFen NOTIFY periodChanged)
    Q_PROPERTY(QString couponCode READ couponCode WRITE setCouponCode NOTIFY couponCodeChanged)
    Q_PROPERTY(bool validating READ validating NOTIFY couponChanged)
    Q_PROPERTY(bool hasCoupon READ hasCoupon NOTIFY couponChanged)
    Q_PROPERTY(QString couponMessage READ couponMessage NOTIFY couponChanged)
    Q_PROPERTY(qint64 discount READ discount NOTIFY couponChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY couponChanged)
public:
    explicit BuySheetState(QObject *parent = nullptr);
    explicit BuySheetState(PanelAccess &panel, QObject *parent = nullptr);

    // The sheet's inputs: a plan of the shop, or the user's own plan (the home tab's renew and
    // reset offers), whose other prices are then fetched.
    Q_INVOKABLE void begin(const corvana::ShopPlan &plan, qint64 price, const QString &periodKey, bool showResetPrice);
    void begin(const PlanData &plan, Fen price, const QString &periodKey, bool showResetPrice);

    [[nodiscard]] QString planName() const { return m_plan.name(); }
    [[nodiscard]] bool showResetPrice() const { return m_resetMode; }
    [[nodiscard]] QList<PeriodOption> periods() const;
    [[nodiscard]] QString periodKey() const { return m_periodKey; }
    [[nodiscard]] qint64 periodFen() const { return m_periodFen; }
    [[nodiscard]] QString couponCode() const { return m_couponCode; }
    void setCouponCode(const QString &code);
    [[nodiscard]] bool validating() const { return m_validating; }
    [[nodiscard]] bool hasCoupon() const { return m_coupon.has_value(); }
    [[nodiscard]] QString couponMessage() const { return m_couponMessage; }
    [[nodiscard]] qint64 discount() const;
    [[nodiscard]] qint64 total() const;

    Q_INVOKABLE void selectPeriod(const QString &key);
    Q_INVOKABLE void validateCoupon();
    Q_INVOKABLE void submitOrder();
    QCoro::Task<> checkCoupon();
    QCoro::Task<> submit();

signals:
    void planChanged();
    void periodChanged();
    void couponCodeChanged();
    void couponChanged();

private:
    QCoro::Task<> completePlan(long long planId);

    PlanData m_plan;
    bool m_resetMode = false;
    // Until the plan's prices are known, the period the caller chose is the one on offer.
    bool m_pricesKnown = true;
    QString m_periodKey;
    Fen m_periodFen = 0;
    QString m_couponCode;
    bool m_validating = false;
    std::optional<CouponData> m_coupon;
    QString m_couponMessage;
};

} // namespace corvana
