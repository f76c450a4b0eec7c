#pragma once

#include "nodes/link_codecs.h"
#include "nodes/node_record.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace corvana {

class BuildConfig;

// An empty subscription link, or a download that is not text.
class SubscriptionLinkError : public std::runtime_error
{
public:
    explicit SubscriptionLinkError(const QString &message);
};

// Node acquisition: everything that turns subscription content into node records.
class SingboxSubscription
{
public:
    // ---- Reading subscription text -------------------------------------------------------

    // Dispatches one share link on its scheme (case-sensitive); no value for an unknown scheme
    // or a link its codec cannot read.
    static std::optional<NodeRecord> parseNodeUri(const QString &line) noexcept;
    // The same on the UTF-8 of the line, which must be valid UTF-8.
    static std::optional<NodeRecord> parseNodeUtf8(std::string_view line) noexcept;

    // At most this many nodes are read from one subscription; the panels' own lists are far
    // smaller, and each node costs the document and the node list memory and time.
    static constexpr std::size_t kMaxNodes = 5000;
    // A longer line is no share link the client writes or reads; it is dropped unread.
    static constexpr std::size_t kMaxLinkBytes = 8 * 1024;

    // A subscription body, either Base64 of a link list or the plain list, one link a line.
    // Unreadable lines are dropped; a summary (or a warning when nothing was read) is logged.
    // Lines longer than kMaxLinkBytes and every line after the kMaxNodes-th node are dropped
    // with a warning that counts them.
    static NodeList parseNodesFromSubscriptionText(const QString &text) noexcept;

    // Drops the panel's pseudo-nodes (remaining traffic, next reset, plan expiry) whose names
    // match the build's `node_filter` exclusion pattern.
    static NodeList applyNameFilter(const NodeList &nodes) noexcept;
    static NodeList applyNameFilter(const NodeList &nodes, const BuildConfig &cfg) noexcept;
    // The same with an explicit pattern; an empty or invalid pattern keeps every node.
    static NodeList applyNameFilter(const NodeList &nodes, const QString &pattern) noexcept;

    // ---- Converting panel nodes ----------------------------------------------------------

    // One node of the panel's own list as a share link, in the form of this build's panel
    // (`backend_type`) or of the given dialect. No value for a node without host or port, of
    // a type no codec writes, or that is not an object at all.
    static std::optional<QString> nativeToUri(const QString &uuid, const PanelNode &node) noexcept;
    static std::optional<QString> nativeToUri(
        const QString &uuid, const PanelNode &node, PanelDialect dialect) noexcept;

    // ---- Fetching ------------------------------------------------------------------------

    // The subscription link with the build's `sub_suffix` after it. A suffix that opens a
    // query ("?flag=") joins a link that already has one with "&" ("…?token=T&flag="), and
    // one that continues a query ("&flag=") opens it on a link without one; anything else,
    // and any suffix on a link ending in "?" or "&", is appended as it stands. A fragment
    // stays at the end.
    static QString withSuffix(const QString &link, const QString &suffix);

    static constexpr int kSubscriptionConnectTimeoutMs = 15000;
    static constexpr int kSubscriptionReceiveTimeoutMs = 20000;

    // (The requests themselves are made by NodeAcquisition, which is handed the panel access.)
    // The records of a user/server/fetch answer; unconvertible and unreadable nodes are
    // skipped with a warning each.
    static NodeList nodesFromPanelList(const nlohmann::ordered_json &body, const QString &uuid, PanelDialect dialect);
};

} // namespace corvana
