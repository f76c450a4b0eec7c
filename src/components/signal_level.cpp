#include "components/signal_level.h"

namespace corvana {

int signalLevel(std::optional<int> latencyMs)
{
    // A negative reading is a failed probe that slipped through as a number, not a fast one.
    if (!latencyMs || *latencyMs < 0)
        return 0;
    const int ms = *latencyMs;
    if (ms < 200)
        return 5;
    if (ms < 500)
        return 4;
    if (ms < 1000)
        return 3;
    if (ms < 1500)
        return 2;
    return 1;
}

int SignalLevel::levelFor(const QVariant &latencyMs) const
{
    if (!latencyMs.isValid() || latencyMs.isNull())
        return 0;
    bool ok = false;
    const double value = latencyMs.toDouble(&ok);
    if (!ok)
        return 0;
    return signalLevel(static_cast<int>(value));
}

} // namespace corvana
