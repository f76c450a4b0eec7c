#pragma once

#include "models/plan_data.h"
#include "screens/dash/purchase/billing_state.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace corvana {

// The plan shop tab: the panel's plans split into recurring plans and traffic packs.
class PurchasePageState : public BillingState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasPlans READ hasPlans NOTIFY changed)
    // Both recurring plans and traffic packs are on offer: the filter tabs show.
    Q_PROPERTY(bool bothKinds READ bothKinds NOTIFY changed)
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed)
    // The cards to show, one map per plan (see planCard).
    Q_PROPERTY(QVariantList visiblePlans READ visiblePlans NOTIFY changed)
public:
    explicit PurchasePageState(QObject *parent = nullptr);
    explicit PurchasePageState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool hasPlans() const { return !m_plans.isEmpty(); }
    [[nodiscard]] bool bothKinds() const;
    [[nodiscard]] int filter() const { return m_filter; }
    void setFilter(int filter);
    [[nodiscard]] QVariantList visiblePlans() const;

    // What a card shows: id, name, content, transferEnable, json (the plan object for the buy
    // sheet), hasOffer, offerKey, offerPrice, offerLabel, offerText ("¥12" or "from ¥12"),
    // and rich (the description as RichContentParser reads it).
    [[nodiscard]] static QVariantMap planCard(const PlanData &plan, const json::Value &object);
    // The plan card's offer: the cheapest priced period, the earlier one on equal prices.
    [[nodiscard]] static const PeriodInfo *cheapestPeriod(const PlanData &plan, int *pricedCount = nullptr);

    // Fetches the plans (first show and every pull); loadFinished tells the pull header.
    Q_INVOKABLE void refresh();
    QCoro::Task<> fetchPlans();

signals:
    void changed();
    void loadFinished(bool ok);

private:
    bool m_loading = true;
    quint64 m_generation = 0;
    QString m_error;
    QList<PlanData> m_plans;
    QList<json::Value> m_objects;
    int m_filter = 0;
};

} // namespace corvana
