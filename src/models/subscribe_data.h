#pragma once

#include "base/json_read.h"
#include "models/plan_data.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvana {

// The user's subscription as "user/getSubscribe" reports it: plan, traffic quota and use,
// expiry, subscription link and credentials. Immutable once read; reading never fails.
class SubscribeData
{
public:
    SubscribeData() = default;
    // The "data" member of the answer, when it is an object.
    [[nodiscard]] static SubscribeData fromJson(const json::Value &object);

    [[nodiscard]] std::optional<long long> planId() const { return m_planId; }
    [[nodiscard]] const QString &token() const { return m_token; }
    // Seconds since 1970; none: the plan never expires.
    [[nodiscard]] std::optional<long long> expiredAt() const { return m_expiredAt; }
    [[nodiscard]] long long u() const { return m_u; }
    [[nodiscard]] long long d() const { return m_d; }
    // Byte quota.
    [[nodiscard]] long long transferEnable() const { return m_transferEnable; }
    [[nodiscard]] const QString &email() const { return m_email; }
    [[nodiscard]] const QString &uuid() const { return m_uuid; }
    [[nodiscard]] const std::optional<PlanData> &plan() const { return m_plan; }
    [[nodiscard]] const QString &subscribeUrl() const { return m_subscribeUrl; }
    // Days until the traffic resets.
    [[nodiscard]] std::optional<long long> resetDay() const { return m_resetDay; }

    // u + d, saturated at the largest integer rather than wrapping.
    [[nodiscard]] long long usedTraffic() const;
    // Used share of the quota, 0 without a quota, at most 1.
    [[nodiscard]] double usagePercent() const;
    // Quota left in bytes, never negative.
    [[nodiscard]] long long remainingTraffic() const;
    [[nodiscard]] bool isExpired() const { return isExpired(QDateTime::currentDateTime()); }
    [[nodiscard]] bool isExpired(const QDateTime &now) const;
    // "2025-03-07 09:05:00" in local time; none when the plan never expires.
    [[nodiscard]] std::optional<QString> expiredAtFormatted() const;

private:
    std::optional<long long> m_planId;
    QString m_token;
    std::optional<long long> m_expiredAt;
    long long m_u = 0;
    long long m_d = 0;
    long long m_transferEnable = 0;
    QString m_email;
    QString m_uuid;
    std::optional<PlanData> m_plan;
    QString m_subscribeUrl;
    std::optional<long long> m_resetDay;
};

// Bytes for people: "0.00 B", "1.50 KB", "1024.00 TB" (two decimals, an exact half rounded
// up, units up to TB).
[[nodiscard]] QString formatTraffic(long long bytes);

} // namespace corvana
