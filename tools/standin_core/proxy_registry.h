#pragma once

#include "config_check.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

// The outbounds as the control API shows them: groups with their current member, and the
// latency history of every outbound.
class ProxyRegistry
{
public:
    struct Proxy
    {
        QString tag;
        QString type; // the document's type ("vless", "selector", …)
        QString server;
        quint16 port = 0;
        QStringList members;
        QString now;
        QList<std::pair<QDateTime, int>> history; // oldest first
    };

    enum class Selection { Done, UnknownGroup, NotSelector, NotMember };

    explicit ProxyRegistry(const std::vector<OutboundInfo> &outbounds);

    [[nodiscard]] const Proxy *find(const QString &tag) const;
    [[nodiscard]] bool isGroup(const Proxy &proxy) const;
    // The outbound a connection through `tag` would leave by: groups follow their `now`.
    [[nodiscard]] const Proxy *resolve(const QString &tag) const;

    Selection select(const QString &group, const QString &member);
    void recordDelay(const QString &tag, int delayMs);

    [[nodiscard]] Json proxyJson(const Proxy &proxy) const;
    [[nodiscard]] Json allProxiesJson() const;
    [[nodiscard]] Json groupsJson() const;

private:
    QList<Proxy> m_proxies; // document order
    QHash<QString, qsizetype> m_index;
};

// The control API's name of an outbound type ("Selector", "URLTest", "Reject", "VLESS", …).
QString clashTypeName(const QString &type);

} // namespace standin
