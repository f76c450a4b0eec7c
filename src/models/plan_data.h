#pragma once

#include "base/json_read.h"
#include "models/money.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvana {

// One plan the panel sells ("user/plan/fetch"), also the user's current plan inside the
// subscription record. Immutable once read; reading never fails.
class PlanData
{
public:
    // Prices of the plan-price periods, indexed by Period (Deposit never has one).
    using Prices = std::array<std::optional<Fen>, 8>;

    PlanData() = default;
    [[nodiscard]] static PlanData fromJson(const json::Value &object);

    [[nodiscard]] long long id() const { return m_id; }
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const QString &content() const { return m_content; }
    // Traffic of the plan in GB.
    [[nodiscard]] long long transferEnable() const { return m_transferEnable; }
    [[nodiscard]] long long renew() const { return m_renew; }

    // Price in fen; none (or 0) means the period is not on sale.
    [[nodiscard]] std::optional<Fen> price(Period period) const;
    [[nodiscard]] std::optional<Fen> price(const QString &periodKey) const;
    [[nodiscard]] std::optional<Fen> monthPrice() const { return price(Period::Month); }
    [[nodiscard]] std::optional<Fen> quarterPrice() const { return price(Period::Quarter); }
    [[nodiscard]] std::optional<Fen> halfYearPrice() const { return price(Period::HalfYear); }
    [[nodiscard]] std::optional<Fen> yearPrice() const { return price(Period::Year); }
    [[nodiscard]] std::optional<Fen> twoYearPrice() const { return price(Period::TwoYears); }
    [[nodiscard]] std::optional<Fen> threeYearPrice() const { return price(Period::ThreeYears); }
    [[nodiscard]] std::optional<Fen> onetimePrice() const { return price(Period::OneTime); }
    [[nodiscard]] std::optional<Fen> resetPrice() const { return price(Period::ResetTraffic); }

    // No recurring price at all (month to three years); one-time and reset prices do not count.
    [[nodiscard]] bool isTrafficPack() const;
    // The panel takes no new orders for the plan: no places left ("capacity_limit", which the
    // panels send as the places still free, none meaning no limit) or, on Xboard, "sell" off.
    [[nodiscard]] bool isSoldOut() const { return m_soldOut; }

    friend bool operator==(const PlanData &, const PlanData &) = default;

private:
    long long m_id = 0;
    QString m_name;
    QString m_content;
    long long m_transferEnable = 0;
    long long m_renew = 0;
    bool m_soldOut = false;
    Prices m_prices{};
};

// The plans of a "user/plan/fetch" payload, in panel order, skipping items that are not
// objects; no payload (null) gives none of them. Throws json::InputError when the payload is
// something else than a list.
[[nodiscard]] QList<PlanData> plansFromPayload(const json::Value *payload);

} // namespace corvana
