#pragma once

#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <optional>

namespace corvana {

class BuildConfig;

// Node acquisition: everything that turns subscription content into node records.
class SingboxSubscription
{
public:
    // ---- Reading subscription text -------------------------------------------------------

    // Dispatches one share link on its scheme (case-sensitive); no value for an unknown scheme
    // or a link its codec cannot read.
    static std::optional<NodeRecord> parseNodeUri(const QString &line) noexcept;

    // A subscription body, either Base64 of a link list or the plain list, one link a line.
    // Unreadable lines are dropped; a summary (or a warning when nothing was read) is logged.
    static NodeList parseNodesFromSubscriptionText(const QString &text) noexcept;

    // Drops the panel's pseudo-nodes (remaining traffic, next reset, plan expiry) whose names
    // match the build's `node_filter` exclusion pattern.
    static NodeList applyNameFilter(const NodeList &nodes) noexcept;
    static NodeList applyNameFilter(const NodeList &nodes, const BuildConfig &cfg) noexcept;
    // The same with an explicit pattern; an empty or invalid pattern keeps every node.
    static NodeList applyNameFilter(const NodeList &nodes, const QString &pattern) noexcept;

    // ---- Fetching ------------------------------------------------------------------------
};

} // namespace corvana
