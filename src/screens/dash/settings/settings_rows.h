#pragma once

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// One choice of the proxy-mode switch.
struct ModeOption
{
    Q_GADGET
    QML_VALUE_TYPE(modeOption)
    // The core's own name of the mode, sent back when it is picked.
    Q_PROPERTY(QString name MEMBER name)
    // The translation key of its label; empty for a mode without one (the name is shown).
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString icon MEMBER icon)
public:
    QString name;
    QString key;
    QString icon;
};

// One routing rule as the rules page lists it.
struct RoutingRuleRow
{
    Q_GADGET
    QML_VALUE_TYPE(routingRuleRow)
    // The match kind ("domain", "ip_cidr", …).
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString comment MEMBER comment)
    // "proxy", "direct" or "block".
    Q_PROPERTY(QString outbound MEMBER outbound)
    Q_PROPERTY(bool enabled MEMBER enabled)
    // The icon of the match kind.
    Q_PROPERTY(QString icon MEMBER icon)
public:
    QString type;
    QString value;
    QString comment;
    QString outbound;
    bool enabled = true;
    QString icon;
};

} // namespace corvana
