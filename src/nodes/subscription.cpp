/*
 * Turns subscription content into node records and prepares the links and lists around it. A
 * subscription text is decoded, split into lines and dispatched line by line to the codec of its
 * scheme. A panel's JSON list takes a detour: each node is first written as a share link and then
 * read back, so both sources yield records from the same readers. Other parts filter nodes by name
 * and join a suffix to a link. Failures mostly surface as a missing value, a shorter list or a log
 * entry, with credentials masked wherever links are logged.
 */
#include "nodes/subscription.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "config/build_config.h"
#include "nodes/link_codecs.h"
#include "nodes/protocols/proto_utils.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace corvana {

namespace {

// The first `count` characters, never splitting a surrogate pair.
QString firstCharacters(const QString &text, qsizetype count)
{
    qsizetype units = 0;
    // Counts characters in seen and UTF-16 units in units. For a letter, an emoji and a letter
    // with count 2, units ends at 1 + 2 = 3, so the emoji stays whole. A high surrogate at the
    // very end counts as one unit, which keeps units within the text.
    for (qsizetype seen = 0; seen < count && units < text.size(); ++seen)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

QString protocolSummary(const NodeList &nodes)
{
    // A vector keeps the protocols in the order they first appear: vmess, vless, vmess gives
    // "vmess×2, vless×1".
    std::vector<std::pair<QString, int>> counts;
    for (const NodeRecord &node : nodes) {
        const QString name = json::qtext(json::member(node, node_key::kProtocol));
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

// A node field for the log: "" when absent, its text (or JSON text) otherwise.
QString fieldText(const nlohmann::ordered_json &node, const char *key)
{
    const auto it = node.find(key);
    if (it == node.end())
        return {};
    // A null is spelled out so that the log tells it apart from an absent field.
    return it->is_null() ? QStringLiteral("null") : json::qtext(&*it);
}

} // namespace

SubscriptionLinkError::SubscriptionLinkError(const QString &message)
    : std::runtime_error(message.toStdString())
{ }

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
    const LinkCodec *codec = codecForLink(line);
    return codec ? codec->parse(line) : std::nullopt;
}

std::optional<QString> SingboxSubscription::nativeToUri(const QString &uuid, const PanelNode &node) noexcept
{
    try {
        return nativeToUri(uuid, node, configuredPanelDialect());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> SingboxSubscription::nativeToUri(
    const QString &uuid, const PanelNode &node, PanelDialect dialect) noexcept
{
    try {
        // One buffer serves all three textView calls, so a view from one call must not be kept
        // past the next; each is used up at once here.
        std::string storage;
        if (json::textView(json::member(node, "host"), storage).empty()
            || json::textView(json::member(node, "port"), storage).empty())
            return std::nullopt;
        const LinkCodec *codec = codecForPanelType(json::textView(json::member(node, "type"), storage));
        if (!codec)
            return std::nullopt;
        return codec->write(dialect, uuid, node);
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
        // Short plain text can happen to decode as Base64; a blank result is taken as a sign of
        // that, and the body is then read as it stands.
        if (!content || ProtoUtils::trimmedUtf8(*content, storage).empty())
            content = ProtoUtils::utf8(trimmed);

        // Lines end at any run of CR and LF; blank lines fall away with the trimming.
        NodeList nodes;
        std::size_t beyondCap = 0;
        std::size_t tooLong = 0;
        ProtoUtils::forEachLine(*content, storage, [&](std::string_view line) {
            // Past the cap the rest is only counted, so a huge list costs one scan of its text.
            if (nodes.size() >= kMaxNodes) {
                ++beyondCap;
                return;
            }
            // The limit is 8192 bytes, and a line of exactly that length is still read.
            if (line.size() > kMaxLinkBytes) {
                ++tooLong;
                return;
            }
            if (auto node = parseNodeUtf8(line))
                nodes.push_back(std::move(*node));
        });
        if (tooLong > 0)
            appLogger().w(log_tag::kSubscriptionParse
                + QStringLiteral("丢弃 %1 条超过 %2 字节的链接").arg(tooLong).arg(kMaxLinkBytes));
        if (beyondCap > 0)
            appLogger().w(log_tag::kSubscriptionParse
                + QStringLiteral("节点数达到上限 %1, 其后 %2 行未读取").arg(kMaxNodes).arg(beyondCap));

        if (!nodes.empty()) {
            appLogger().d(log_tag::kSubscriptionParse + QStringLiteral("Base64 → URI 列表, ")
                + QString::number(nodes.size()) + QStringLiteral(" 个节点 (") + protocolSummary(nodes)
                + QLatin1Char(')'));
        } else {
            // The content is usually a list of links the client cannot read; their credentials
            // must not reach the log, so they are masked before the excerpt is cut.
            const QString working = ProtoUtils::textFromUtf8(*content).trimmed();
            appLogger().w(log_tag::kSubscriptionParse + QStringLiteral("未识别到任何节点 (内容前100字: ")
                + firstCharacters(ProtoUtils::redactLinks(working), 100) + QLatin1Char(')'));
        }
        return nodes;
    } catch (...) {
        return {};
    }
}

QString SingboxSubscription::withSuffix(const QString &link, const QString &suffix)
{
    if (suffix.isEmpty())
        return link;
    // The fragment is split off at the first # and put back last, because a query parameter placed
    // after it would belong to the fragment.
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    const QString head = hash < 0 ? link : link.left(hash);
    const QString fragment = hash < 0 ? QString() : link.mid(hash);
    const bool hasQuery = head.contains(QLatin1Char('?'));
    const bool openEnded = head.endsWith(QLatin1Char('?')) || head.endsWith(QLatin1Char('&'));
    // front needs a non-empty text, which the early return above guarantees.
    const QChar first = suffix.front();
    QString joined;
    // The link already ends in a separator, so the suffix loses its own: a head "L?" with
    // "&flag=1" gives "L?flag=1", not "L?&flag=1".
    if (openEnded && (first == QLatin1Char('?') || first == QLatin1Char('&')))
        joined = head + suffix.mid(1);
    else if (hasQuery && first == QLatin1Char('?'))
        joined = head + QLatin1Char('&') + suffix.mid(1);
    else if (!hasQuery && first == QLatin1Char('&'))
        joined = head + QLatin1Char('?') + suffix.mid(1);
    else
        joined = head + suffix;
    return joined + fragment;
}

NodeList SingboxSubscription::applyNameFilter(const NodeList &nodes) noexcept
{
    return applyNameFilter(nodes, config());
}

NodeList SingboxSubscription::applyNameFilter(const NodeList &nodes, const BuildConfig &cfg) noexcept
{
    try {
        // A build without the setting yields an empty pattern, which filters nothing.
        return applyNameFilter(nodes, cfg.value(QStringLiteral("node_filter"), QString()));
    } catch (...) {
        return nodes;
    }
}

NodeList SingboxSubscription::applyNameFilter(const NodeList &nodes, const QString &pattern) noexcept
{
    try {
        // An empty expression matches any name, so without this return every node would be
        // dropped.
        if (pattern.isEmpty())
            return nodes;
        const QRegularExpression filter(pattern);
        if (!filter.isValid())
            return nodes;
        NodeList kept;
        for (const NodeRecord &node : nodes) {
            const QString text = json::qtext(json::member(node, node_key::kName));
            // The pattern excludes, so a match drops the node. It is not anchored: "expire" also
            // drops "plan expires soon". The order of the kept nodes does not change.
            if (!filter.match(text).hasMatch())
                kept.push_back(node);
        }
        if (kept.size() != nodes.size()) {
            appLogger().d(log_tag::kSubscriptionParse + QStringLiteral("节点过滤: ") + QString::number(nodes.size())
                + QStringLiteral(" → ") + QString::number(kept.size()) + QStringLiteral(" (过滤 ")
                + QString::number(nodes.size() - kept.size()) + QStringLiteral(" 个)"));
        }
        return kept;
    } catch (...) {
        // A failure returns the full list, so a problem in the filter never costs the user nodes.
        return nodes;
    }
}

NodeList SingboxSubscription::nodesFromPanelList(
    const nlohmann::ordered_json &body, const QString &uuid, PanelDialect dialect)
{
    NodeList nodes;
    if (!body.is_object())
        return nodes;
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array())
        return nodes;
    // Current XBoard lists its nodes without any address (id, type, name, rate, tags, state):
    // every one of them is skipped, and one warning for the lot says so instead of one each.
    QString firstAddressless;
    int addressless = 0;
    for (const auto &element : *data) {
        if (!element.is_object())
            continue;
        const QString type = fieldText(element, "type");
        const std::optional<QString> link = nativeToUri(uuid, element, dialect);
        if (!link) {
            const QString skipped = log_tag::kNodeFetch + QStringLiteral("跳过无法识别的原生节点: type=") + type
                + QStringLiteral(", name=") + fieldText(element, "name");
            // nativeToUri gives no reason for refusing a node, so its address check is repeated
            // here to tell a missing host or port from an unknown type.
            if (fieldText(element, "host").isEmpty() || fieldText(element, "port").isEmpty()) {
                // Only the first such message is kept; the rest are just counted.
                if (addressless++ == 0)
                    firstAddressless = skipped;
            } else {
                appLogger().w(skipped);
            }
            continue;
        }
        std::optional<NodeRecord> record = parseNodeUri(*link);
        if (!record) {
            // The link holds the user's credential; the log is what users send to support.
            appLogger().w(log_tag::kNodeFetch + QStringLiteral("原生节点 URI 解析失败: type=") + type
                + QStringLiteral(", uri=") + ProtoUtils::redactLinks(*link));
            continue;
        }
        nodes.push_back(std::move(*record));
    }
    // With three nodes of this kind the first is named and the message adds that there are 2 more.
    if (addressless == 1)
        appLogger().w(firstAddressless);
    else if (addressless > 1)
        appLogger().w(firstAddressless + QStringLiteral("（另有 %1 个节点同样没有地址或端口）").arg(addressless - 1));
    return nodes;
}

} // namespace corvana
