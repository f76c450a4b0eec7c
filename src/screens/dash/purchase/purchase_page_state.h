#pragma once

#include "models/plan_data.h"
#include "screens/dash/purchase/billing_state.h"
#include "screens/dash/purchase/billing_views.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace corvana {

// The plan shop tab: the panel's plans split into recurring plans and traffic packs.
class PurchasePageState : public BillingState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasPlans READ hasPlans NOTIFY plansChanged)
    // Both recurring plans and traffic packs are on offer: the filter tabs show.
    Q_PROPERTY(bool bothKinds READ bothKinds NOTIFY plansChanged)
    // 0: recurring plans, 1: traffic packs (when both are on offer).
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    // The cards to show under the filter.
    Q_PROPERTY(QList<corvana::ShopPlan> visiblePlans READ visiblePlans NOTIFY visiblePlansChanged)
public:
    explicit PurchasePageState(QObject *parent = nullptr);
    explicit PurchasePageState(PanelAccess &panel, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool hasPlans() const { return !m_plans.isEmpty(); }
    [[nodiscard]] bool bothKinds() const;
    [[nodiscard]] int filter() const { return m_filter; }
    void setFilter(int filter);
    [[nodiscard]] QList<ShopPlan> visiblePlans() const;

    // Fetches the plans (first show and every pull); loadFinished tells the pull header.
    Q_INVOKABLE void refresh();
    QCoro::Task<> fetchPlans();

signals:
    void loadingChanged();
    void errorChanged();
    void plansChanged();
    void filterChanged();
    void visiblePlansChanged();
    void loadFinished(bool ok);

private:
    void setLoading(bool loading);
    void setError(const QString &error);

    bool m_loading = true;
    quint64 m_generation = 0;
    QString m_error;
    QList<PlanData> m_plans;
    int m_filter = 0;
};

} // namespace corvana
