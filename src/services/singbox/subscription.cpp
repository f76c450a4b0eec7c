/*
 * Turns the text of a subscription into node records and drops nodes whose name matches a pattern.
 * The text is Base64-decoded where that works, split into lines, and each line goes to the
 * protocol parser its link prefix selects. Filtering is a separate step that the caller applies to
 * the resulting list; its overloads narrow from the application's configuration to one
 * configuration to a plain pattern. Failures are not reported to the caller: parsing falls back to
 * an empty list, filtering to the list it was given.
 */
#include "services/singbox/subscription.h"

#include "config/build_config.h"
#include "services/app_logger.h"
#include "services/singbox/protocols/anytls.h"
#include "services/singbox/protocols/hysteria2.h"
#include "services/singbox/protocols/shadowsocks.h"
#include "services/singbox/protocols/trojan.h"
#include "services/singbox/protocols/vless.h"
#include "services/singbox/protocols/vmess.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvana {

namespace {

const QString kParseTag = QStringLiteral("[订阅解析] ");

// The first `count` characters, never splitting a surrogate pair.
QString firstCharacters(const QString &text, qsizetype count)
{
    // Counts UTF-16 units, while seen counts characters. For a letter followed by an emoji and a
    // count of 2, units goes 1, then 3, so the emoji stays whole.
    qsizetype units = 0;
    for (qsizetype seen = 0; seen < count && units < text.size(); ++seen)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

// Counts nodes per protocol in order of first appearance, which is why a vector is searched rather
// than a sorted map used. Nodes vless, trojan, vless give "vless×2, trojan×1".
QString protocolSummary(const NodeList &nodes)
{
    std::vector<std::pair<QString, int>> counts;
    for (const NodeRecord &node : nodes) {
        const auto protocol = node.find("protocol");
        const QString name = protocol == node.end() ? QString() : ProtoUtils::jsonText(*protocol);
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &entry) { return entry.first == name; });
        if (it == counts.end())
            counts.emplace_back(name, 1);
        else
            ++it->second;
    }
    QStringList items;
    for (const auto &[name, count] : counts)
        items << name + QChar(0x00D7) + QString::number(count);
    return items.join(QStringLiteral(", "));
}

} // namespace

std::optional<NodeRecord> SingboxSubscription::parseNodeUri(const QString &line) noexcept
{
    const auto starts = [&](const char *prefix) { return line.startsWith(QLatin1String(prefix)); };
    if (starts("vmess://"))
        return Vmess::parseUri(line);
    if (starts("vless://"))
        return Vless::parseUri(line);
    if (starts("trojan://"))
        return Trojan::parseUri(line);
    if (starts("ss://"))
        return Shadowsocks::parseUri(line);
    if (starts("hysteria2://") || starts("hy2://"))
        return Hysteria2::parseUri(line);
    if (starts("anytls://"))
        return AnyTls::parseUri(line);
    return std::nullopt;
}

NodeList SingboxSubscription::parseNodesFromSubscriptionText(const QString &text) noexcept
{
    try {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return {};
        QString content = trimmed;
        // Text that does not decode, or decodes to nothing but blanks, is read as a plain list of
        // links.
        if (const auto decoded = ProtoUtils::decodeBase64Flex(trimmed); decoded && !decoded->trimmed().isEmpty())
            content = decoded->trimmed();

        static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
        NodeList nodes;
        for (const QString &rawLine : content.split(lineBreaks)) {
            const QString line = rawLine.trimmed();
            if (line.isEmpty())
                continue;
            // A line that yields no node is skipped without ending the loop; order and duplicates
            // are kept.
            if (auto node = parseNodeUri(line))
                nodes.push_back(std::move(*node));
        }

        if (!nodes.empty()) {
            appLogger().d(kParseTag + QStringLiteral("Base64 → URI 列表, ") + QString::number(nodes.size())
                + QStringLiteral(" 个节点 (") + protocolSummary(nodes) + QLatin1Char(')'));
        } else {
            // The content is usually a list of links the client cannot read; their credentials
            // must not reach the log, so they are masked before the excerpt is cut.
            appLogger().w(kParseTag + QStringLiteral("未识别到任何节点 (内容前100字: ")
                + firstCharacters(ProtoUtils::redactLinks(content), 100) + QLatin1Char(')'));
        }
        return nodes;
    } catch (...) {
        // Nodes collected before the exception are lost with it.
        return {};
    }
}

NodeList SingboxSubscription::applyNameFilter(const NodeList &nodes) noexcept
{
    return applyNameFilter(nodes, config());
}

NodeList SingboxSubscription::applyNameFilter(const NodeList &nodes, const BuildConfig &cfg) noexcept
{
    try {
        // A missing setting gives an empty pattern, which keeps every node.
        return applyNameFilter(nodes, cfg.value(QStringLiteral("node_filter"), QString()));
    } catch (...) {
        return nodes;
    }
}

NodeList SingboxSubscription::applyNameFilter(const NodeList &nodes, const QString &pattern) noexcept
{
    try {
        if (pattern.isEmpty())
            return nodes;
        const QRegularExpression filter(pattern);
        // A mistyped pattern must not cost the user the whole list, so it filters nothing.
        if (!filter.isValid())
            return nodes;
        NodeList kept;
        for (const NodeRecord &node : nodes) {
            const auto name = node.find("name");
            // A node with a missing or null name is tested as empty text, so a pattern such as
            // "^$" removes it.
            const QString text = name == node.end() || name->is_null() ? QString() : ProtoUtils::jsonText(*name);
            // The pattern names what to drop, and a match anywhere in the name is enough.
            if (!filter.match(text).hasMatch())
                kept.push_back(node);
        }
        // Logged only when something was dropped: 10 nodes with 8 kept reports 10 → 8 and 2
        // filtered.
        if (kept.size() != nodes.size()) {
            appLogger().d(kParseTag + QStringLiteral("节点过滤: ") + QString::number(nodes.size())
                + QStringLiteral(" → ") + QString::number(kept.size()) + QStringLiteral(" (过滤 ")
                + QString::number(nodes.size() - kept.size()) + QStringLiteral(" 个)"));
        }
        return kept;
    } catch (...) {
        return nodes;
    }
}

} // namespace corvana
