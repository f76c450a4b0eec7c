/*
 * Turns the configured outbounds into a list with a tag index and serves look-ups, selector
 * changes, delay history and JSON from it. The constructor fills both; afterwards only a proxy's
 * current member and history change, through select() and recordDelay(), so the stored positions
 * stay right. The JSON methods read those same fields, so a change shows in the next answer.
 */
#include "proxy_registry.h"

#include <QSet>

namespace standin {

namespace {

// Enough for a history view; older results are dropped first.
constexpr qsizetype kHistoryLength = 10;

} // namespace

// A type that is not in the table comes back unchanged: "block" gives "Reject", but "ssh" gives
// "ssh".
QString clashTypeName(const QString &type)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("direct"), QStringLiteral("Direct")},
        {QStringLiteral("block"), QStringLiteral("Reject")},
        {QStringLiteral("selector"), QStringLiteral("Selector")},
        {QStringLiteral("urltest"), QStringLiteral("URLTest")},
        {QStringLiteral("socks"), QStringLiteral("SOCKS")},
        {QStringLiteral("http"), QStringLiteral("HTTP")},
        {QStringLiteral("shadowsocks"), QStringLiteral("Shadowsocks")},
        {QStringLiteral("vmess"), QStringLiteral("VMess")},
        {QStringLiteral("vless"), QStringLiteral("VLESS")},
        {QStringLiteral("trojan"), QStringLiteral("Trojan")},
        {QStringLiteral("hysteria"), QStringLiteral("Hysteria")},
        {QStringLiteral("hysteria2"), QStringLiteral("Hysteria2")},
        {QStringLiteral("anytls"), QStringLiteral("AnyTLS")},
        {QStringLiteral("tuic"), QStringLiteral("TUIC")},
        {QStringLiteral("wireguard"), QStringLiteral("WireGuard")},
    };
    return names.value(type, type);
}

ProxyRegistry::ProxyRegistry(const std::vector<OutboundInfo> &outbounds)
{
    for (const auto &outbound : outbounds) {
        Proxy proxy;
        proxy.tag = QString::fromStdString(outbound.tag);
        proxy.type = QString::fromStdString(outbound.type);
        proxy.server = QString::fromStdString(outbound.server);
        proxy.port = quint16(outbound.serverPort);
        for (const auto &member : outbound.members)
            proxy.members << QString::fromStdString(member);
        // A selector starts on its default, every group otherwise on its first member.
        if (!outbound.defaultMember.empty())
            proxy.now = QString::fromStdString(outbound.defaultMember);
        else if (!proxy.members.isEmpty())
            proxy.now = proxy.members.first();
        // The size before the append is the position this proxy is about to get, so the third
        // outbound is stored under 2. With a repeated tag the index points at the later entry,
        // though both stay in the list.
        m_index.insert(proxy.tag, m_proxies.size());
        m_proxies << proxy;
    }
}

// Returns null for an unknown tag. The pointer leads into m_proxies, which does not grow after
// construction, so later selections and delays show through it.
const ProxyRegistry::Proxy *ProxyRegistry::find(const QString &tag) const
{
    const auto it = m_index.constFind(tag);
    return it == m_index.cend() ? nullptr : &m_proxies[*it];
}

bool ProxyRegistry::isGroup(const Proxy &proxy) const
{
    return proxy.type == QLatin1String("selector") || proxy.type == QLatin1String("urltest");
}

// Follows current members until something other than a group is reached: a selector on a urltest
// that is on a vless outbound yields the vless one. An unknown tag, at the start or along the way,
// gives null.
const ProxyRegistry::Proxy *ProxyRegistry::resolve(const QString &tag) const
{
    QSet<QString> seen;
    const Proxy *proxy = find(tag);
    while (proxy && isGroup(*proxy)) {
        if (seen.contains(proxy->tag))
            return nullptr; // groups that name each other lead nowhere
        seen.insert(proxy->tag);
        proxy = find(proxy->now);
    }
    return proxy;
}

// Changes nothing unless all three checks pass. The member may itself be a group, which resolve()
// then follows further.
ProxyRegistry::Selection ProxyRegistry::select(const QString &group, const QString &member)
{
    const auto it = m_index.constFind(group);
    if (it == m_index.cend())
        return Selection::UnknownGroup;
    Proxy &proxy = m_proxies[*it];
    if (proxy.type != QLatin1String("selector"))
        return Selection::NotSelector;
    if (!proxy.members.contains(member))
        return Selection::NotMember;
    proxy.now = member;
    return Selection::Done;
}

void ProxyRegistry::recordDelay(const QString &tag, int delayMs)
{
    const auto it = m_index.constFind(tag);
    if (it == m_index.cend())
        return;
    auto &history = m_proxies[*it].history;
    // Groups keep a history of their own under their tag. The eleventh result pushes out the
    // first.
    history.append({QDateTime::currentDateTime(), delayMs});
    while (history.size() > kHistoryLength)
        history.removeFirst();
}

Json ProxyRegistry::proxyJson(const Proxy &proxy) const
{
    Json json = Json::object();
    json["type"] = clashTypeName(proxy.type).toStdString();
    json["name"] = proxy.tag.toStdString();
    json["udp"] = proxy.type != QLatin1String("block");
    Json history = Json::array();
    for (const auto &[time, delay] : proxy.history) {
        Json entry = Json::object();
        // Local time in ISO form carries no zone, so it is first converted to a fixed offset; the
        // text then ends in something like +02:00.
        entry["time"] = time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
        entry["delay"] = delay;
        history.push_back(std::move(entry));
    }
    json["history"] = std::move(history);
    if (isGroup(proxy)) {
        json["now"] = proxy.now.toStdString();
        Json all = Json::array();
        for (const auto &member : proxy.members)
            all.push_back(member.toStdString());
        json["all"] = std::move(all);
    }
    return json;
}

Json ProxyRegistry::allProxiesJson() const
{
    Json proxies = Json::object();
    for (const auto &proxy : m_proxies)
        proxies[proxy.tag.toStdString()] = proxyJson(proxy);
    Json json = Json::object();
    json["proxies"] = std::move(proxies);
    return json;
}

Json ProxyRegistry::groupsJson() const
{
    Json groups = Json::array();
    for (const auto &proxy : m_proxies) {
        if (isGroup(proxy))
            groups.push_back(proxyJson(proxy));
    }
    Json json = Json::object();
    json["proxies"] = std::move(groups);
    return json;
}

} // namespace standin
