#pragma once

#include "nodes/node_record.h"

#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace corvana {

class BuildConfig;

// The two shapes of a panel node: V2Board keeps settings as flat fields of the node, Xboard
// nests them in "protocol_settings".
enum class PanelDialect { V2Board, Xboard };

// Exactly "XBoard" selects the Xboard form; every other value (other spellings, "V2Board",
// "XiaoV2Board", nothing) selects the V2Board form.
[[nodiscard]] PanelDialect panelDialect(const QString &backendType);
// The form named by a build's `backend_type`.
[[nodiscard]] PanelDialect configuredPanelDialect(const BuildConfig &cfg);
[[nodiscard]] PanelDialect configuredPanelDialect();

// One share-link scheme: how its links become node records, and how a panel node of its
// type becomes such a link in either panel form.
struct LinkCodec
{
    // The record's "protocol".
    std::string_view protocol;
    // Link prefixes, matched case-sensitively; unused places are empty.
    std::array<std::string_view, 2> schemes;
    // The panel's `type` names (lower case) written by this codec; unused places are empty.
    std::array<std::string_view, 3> panelTypes;
    // Link (valid UTF-8) → record; no value when the link cannot be read. May throw on
    // hostile input: callers go through parse().
    std::optional<NodeRecord> (*read)(std::string_view link);
    // Panel node → link. The uuid is the user's credential; the Xboard form prefers the
    // node's own "password". No validation: a link the reader cannot read is dropped there.
    QString (*writeV2Board)(const QString &uuid, const PanelNode &node);
    QString (*writeXboard)(const QString &uuid, const PanelNode &node);

    [[nodiscard]] bool readsLink(std::string_view link) const noexcept;
    [[nodiscard]] bool writesPanelType(std::string_view lowerCaseType) const noexcept;
    // read() that never throws: a failure inside is a link without record.
    [[nodiscard]] std::optional<NodeRecord> parse(std::string_view link) const noexcept;
    [[nodiscard]] std::optional<NodeRecord> parse(const QString &link) const noexcept;
    [[nodiscard]] QString write(PanelDialect dialect, const QString &uuid, const PanelNode &node) const
    {
        return dialect == PanelDialect::Xboard ? writeXboard(uuid, node) : writeV2Board(uuid, node);
    }
};

// Every codec: vmess, vless, trojan, shadowsocks, hysteria2, anytls.
[[nodiscard]] std::span<const LinkCodec> linkCodecs() noexcept;
// The codec whose scheme starts the link; null for any other link.
[[nodiscard]] const LinkCodec *codecForLink(std::string_view link) noexcept;
// The codec that writes panel nodes of this type (any case); null for unknown types.
[[nodiscard]] const LinkCodec *codecForPanelType(std::string_view type) noexcept;
// The codec whose records carry this protocol; null when none does.
[[nodiscard]] const LinkCodec *codecForProtocol(std::string_view protocol) noexcept;

// The password of a V2Board Shadowsocks node for cipher: for the 2022-blake3 ciphers the
// server key (from the node's creation time) and the user key (from the uuid), both Base64
// and joined by ":"; the uuid itself for every other cipher; "" without a uuid.
[[nodiscard]] QString deriveShadowsocksPassword(
    const QString &cipher, const QString &uuid, const nlohmann::ordered_json &createdAt = nullptr);

} // namespace corvana
