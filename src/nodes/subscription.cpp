#include "nodes/subscription.h"

#include "config/build_config.h"
#include "base/app_logger.h"
#include "nodes/protocols/anytls.h"
#include "nodes/protocols/hysteria2.h"
#include "nodes/protocols/shadowsocks.h"
#include "nodes/protocols/trojan.h"
#include "nodes/protocols/vless.h"
#include "nodes/protocols/vmess.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace corvana {

namespace {

const QString kParseTag = QStringLiteral("[订阅解析] ");

// The first `count` characters, never splitting a surrogate pair.
QString firstCharacters(const QString &text, qsizetype count)
{
    qsizetype units = 0;
    for (qsizetype seen = 0; seen < count && units < text.size(); ++seen)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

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
    try {
        return parseNodeUtf8(ProtoUtils::utf8(line));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<NodeRecord> SingboxSubscription::parseNodeUtf8(std::string_view line) noexcept
{
    const auto starts = [&](std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; };
    if (starts("vmess://"))
        return Vmess::parseUtf8(line);
    if (starts("vless://"))
        return Vless::parseUtf8(line);
    if (starts("trojan://"))
        return Trojan::parseUtf8(line);
    if (starts("ss://"))
        return Shadowsocks::parseUtf8(line);
    if (starts("hysteria2://") || starts("hy2://"))
        return Hysteria2::parseUtf8(line);
    if (starts("anytls://"))
        return AnyTls::parseUtf8(line);
    return std::nullopt;
}

std::optional<QString> SingboxSubscription::nativeToUri(const QString &uuid, const PanelNode &node) noexcept
{
    try {
        return nativeToUri(uuid, node, XboardHelpers::configuredDialect());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> SingboxSubscription::nativeToUri(
    const QString &uuid, const PanelNode &node, const QString &backendType) noexcept
{
    return nativeToUri(uuid, node, XboardHelpers::dialect(backendType));
}

std::optional<QString> SingboxSubscription::nativeToUri(
    const QString &uuid, const PanelNode &node, PanelDialect dialect) noexcept
{
    try {
        std::string storage;
        if (ProtoUtils::textView(ProtoUtils::member(node, "host"), storage).empty()
            || ProtoUtils::textView(ProtoUtils::member(node, "port"), storage).empty())
            return std::nullopt;
        std::string type = ProtoUtils::textOf(node, "type");
        std::transform(type.begin(), type.end(), type.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (type == "shadowsocks" || type == "ss")
            return Shadowsocks::buildUri(uuid, node, dialect);
        if (type == "vmess")
            return Vmess::buildUri(uuid, node, dialect);
        if (type == "vless")
            return Vless::buildUri(uuid, node, dialect);
        if (type == "trojan")
            return Trojan::buildUri(uuid, node, dialect);
        if (type == "hysteria" || type == "hysteria2" || type == "hy2")
            return Hysteria2::buildUri(uuid, node, dialect);
        if (type == "anytls")
            return AnyTls::buildUri(uuid, node, dialect);
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

NodeList SingboxSubscription::parseNodesFromSubscriptionText(const QString &text) noexcept
{
    try {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return {};
        // The working text as UTF-8: the decoded Base64 when the body is Base64 of something
        // that is not blank, else the body itself.
        std::string storage;
        auto content = ProtoUtils::decodeBase64FlexUtf8(QStringView(trimmed));
        if (!content || ProtoUtils::trimmedUtf8(*content, storage).empty())
            content = ProtoUtils::utf8(trimmed);

        // Lines end at any run of CR and LF; blank lines fall away with the trimming.
        NodeList nodes;
        const std::string_view view(*content);
        std::size_t start = 0;
        while (start < view.size()) {
            // memchr is vectorised; lines are long and breaks rare.
            const auto *lf = static_cast<const char *>(std::memchr(view.data() + start, '\n', view.size() - start));
            std::size_t end = lf ? std::size_t(lf - view.data()) : view.size();
            if (const auto *cr = static_cast<const char *>(std::memchr(view.data() + start, '\r', end - start)))
                end = std::size_t(cr - view.data());
            const std::string_view line = ProtoUtils::trimmedUtf8(view.substr(start, end - start), storage);
            start = end + 1;
            if (line.empty())
                continue;
            if (auto node = parseNodeUtf8(line))
                nodes.push_back(std::move(*node));
        }

        if (!nodes.empty()) {
            appLogger().d(kParseTag + QStringLiteral("Base64 → URI 列表, ") + QString::number(nodes.size())
                + QStringLiteral(" 个节点 (") + protocolSummary(nodes) + QLatin1Char(')'));
        } else {
            // The content is usually a list of links the client cannot read; their credentials
            // must not reach the log, so they are masked before the excerpt is cut.
            const QString working = ProtoUtils::textFromUtf8(*content).trimmed();
            appLogger().w(kParseTag + QStringLiteral("未识别到任何节点 (内容前100字: ")
                + firstCharacters(ProtoUtils::redactLinks(working), 100) + QLatin1Char(')'));
        }
        return nodes;
    } catch (...) {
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
        if (!filter.isValid())
            return nodes;
        NodeList kept;
        for (const NodeRecord &node : nodes) {
            const auto name = node.find("name");
            const QString text = name == node.end() || name->is_null() ? QString() : ProtoUtils::jsonText(*name);
            if (!filter.match(text).hasMatch())
                kept.push_back(node);
        }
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
