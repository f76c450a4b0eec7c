#include "models/plan_data.h"

namespace corvana {

PlanData PlanData::fromJson(const json::Value &object)
{
    PlanData plan;
    plan.m_id = json::asInt(json::member(object, "id")).value_or(0);
    plan.m_name = json::qtext(object, "name");
    plan.m_content = json::qtext(object, "content");
    plan.m_transferEnable = json::asInt(json::member(object, "transfer_enable")).value_or(0);
    plan.m_renew = json::asInt(json::member(object, "renew")).value_or(0);
    const std::optional<long long> placesLeft = json::asInt(json::member(object, "capacity_limit"));
    const std::optional<long long> sell = json::asInt(json::member(object, "sell"));
    plan.m_soldOut = (placesLeft && *placesLeft <= 0) || (sell && *sell == 0);

    // Each price on its own: a panel may give some in fen at the top level and the rest in
    // yuan under "prices".
    const json::Value *prices = json::member(object, "prices");
    if (prices && !prices->is_object())
        prices = nullptr;
    for (std::size_t i = 0; i < plan.m_prices.size(); ++i) {
        const PeriodInfo &info = kPeriods[i];
        const json::Value *flat = json::member(object, info.key);
        // XBoard writes its flat prices as reals computed from yuan (19.99 yuan arrives as
        // 1998.9999999999998): those are rounded to the fen they stand for, not truncated.
        std::optional<Fen> fen
            = flat && flat->is_number_float() ? std::optional<Fen>(roundToFen(flat->get<double>())) : json::asInt(flat);
        if (!fen && prices)
            fen = yuanToFen(json::member(*prices, info.pricesKey));
        plan.m_prices[i] = fen;
    }
    return plan;
}

std::optional<Fen> PlanData::price(Period period) const
{
    const auto index = std::size_t(period);
    return index < m_prices.size() ? m_prices[index] : std::nullopt;
}

std::optional<Fen> PlanData::price(const QString &periodKey) const
{
    const PeriodInfo *info = periodByKey(periodKey);
    return info ? price(info->period) : std::nullopt;
}

bool PlanData::isTrafficPack() const
{
    for (const PeriodInfo &info : kPeriods) {
        if (info.recurring && price(info.period))
            return false;
    }
    return true;
}

QList<PlanData> plansFromPayload(const json::Value *payload)
{
    QList<PlanData> plans;
    if (!payload || payload->is_null())
        return plans;
    if (!payload->is_array())
        throw json::InputError("plan list is not a JSON array");
    for (const auto &item : *payload) {
        if (item.is_object())
            plans.append(PlanData::fromJson(item));
    }
    return plans;
}

} // namespace corvana
