#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvana {

// Latency in milliseconds → 0 (no value) … 5 (fast) bars of the signal indicator.
[[nodiscard]] int signalLevel(std::optional<int> latencyMs);

// The level rule for QML, where a missing latency arrives as undefined or null.
class SignalLevel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SignalLevel(QObject *parent = nullptr)
        : QObject(parent)
    { }
    Q_INVOKABLE int levelFor(const QVariant &latencyMs) const;
};

} // namespace corvana
