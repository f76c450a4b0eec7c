#pragma once

#include <QString>
#include <QStringView>

namespace corvana {

// The tag that opens a line of the application log, "[API] " with its trailing blank. Users
// and support find a component's lines by it (and tests wait for them), so each tag is spelled
// once, in the table below, and a line is written as tag + text.
class LogTag
{
public:
    constexpr explicit LogTag(QStringView text) noexcept
        : m_text(text)
    { }

    // "[API] "
    [[nodiscard]] constexpr QStringView text() const noexcept { return m_text; }
    operator QString() const { return m_text.toString(); }

    friend QString operator+(LogTag tag, const QString &rest)
    {
        QString line;
        line.reserve(tag.m_text.size() + rest.size());
        line.append(tag.m_text);
        line.append(rest);
        return line;
    }

private:
    QStringView m_text;
};

namespace log_tag {

// Start-up, the window and the application shell
inline constexpr LogTag kStartup{u"[Startup] "};
inline constexpr LogTag kQt{u"[Qt] "};
inline constexpr LogTag kTray{u"[Tray] "};
inline constexpr LogTag kAutostart{u"[Autostart] "};
inline constexpr LogTag kWorldMap{u"[WorldMap] "};
inline constexpr LogTag kLinks{u"[Links] "};
inline constexpr LogTag kContent{u"[Content] "};

// Panel discovery, requests and the session
inline constexpr LogTag kApi{u"[API] "};
inline constexpr LogTag kRequest{u"[Request] "};
inline constexpr LogTag kSession{u"[Session] "};
inline constexpr LogTag kAuth{u"[Auth] "};
inline constexpr LogTag kUpdateChecker{u"[UpdateChecker] "};
inline constexpr LogTag kNotices{u"[Notices] "};
inline constexpr LogTag kIpLocationService{u"[IpLocationService] "};
inline constexpr LogTag kCrisp{u"[Crisp] "};

// Nodes and the proxy core
inline constexpr LogTag kSubscriptionParse{u"[订阅解析] "};
inline constexpr LogTag kNodeFetch{u"[节点获取] "};
inline constexpr LogTag kSingboxService{u"[SingboxService] "};
inline constexpr LogTag kSingboxBinary{u"[SingboxBinary] "};
inline constexpr LogTag kSingboxConfig{u"[SingboxConfig] "};
inline constexpr LogTag kSingboxClashApi{u"[SingboxClashApi] "};
inline constexpr LogTag kClashApi{u"[ClashAPI] "};
inline constexpr LogTag kSelectorInfo{u"[SelectorInfo] "};
inline constexpr LogTag kNodeSelect{u"[NodeSelect] "};
inline constexpr LogTag kTrafficMonitor{u"[TrafficMonitor] "};
inline constexpr LogTag kConnectionWatch{u"[ConnectionWatch] "};
inline constexpr LogTag kSystemProxy{u"[SystemProxy] "};
inline constexpr LogTag kProxyGuard{u"[ProxyGuard] "};
inline constexpr LogTag kLan{u"[LAN] "};
inline constexpr LogTag kRouting{u"[Routing] "};
inline constexpr LogTag kAppList{u"[AppList] "};

// Screens
inline constexpr LogTag kHome{u"[Home] "};
inline constexpr LogTag kSettings{u"[Settings] "};
inline constexpr LogTag kShop{u"[Shop] "};
inline constexpr LogTag kBilling{u"[Billing] "};
inline constexpr LogTag kOrders{u"[Orders] "};
inline constexpr LogTag kTicket{u"[Ticket] "};
inline constexpr LogTag kTrafficLog{u"[TrafficLog] "};

} // namespace log_tag

} // namespace corvana
