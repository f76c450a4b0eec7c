#pragma once

#include "nodes/node_record.h"
#include "services/singbox/core_constants.h"

#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace corvana {

// The one account of the inbound other machines use (sing-box's `users` entry).
struct InboundUser
{
    QString username;
    QString password;
    friend bool operator==(const InboundUser &, const InboundUser &) = default;
};

// Everything besides the nodes that shapes the core's configuration document.
struct ConfigInputs
{
    // Whether other machines may use the proxy. They get an inbound of their own ("lan-in" on
    // all IPv4 addresses, port lanPort) that asks for lanUser and refuses private, loopback and
    // link-local destinations; without lanUser there is no such inbound. The local "mixed-in"
    // stays on 127.0.0.1 without a password either way, for the system proxy and the client.
    bool allowLan = false;
    std::optional<InboundUser> lanUser;
    int lanPort = core::kLanPortBase;
    int controllerPort = core::kControllerPortBase;
    // The user's enabled routing rules in their JSON form, in the user's order.
    std::vector<nlohmann::ordered_json> customRules;
    // Enhanced mode: the core captures all traffic through a TUN adapter.
    bool tunMode = false;
    int mixedPort = core::kMixedPortBase;
    // The application support directory; the core's cache and rule-set files live in it.
    QString dataDir;
    bool showRegionGroups = true;
    // Bearer secret of the control API; empty leaves the API open to every local process,
    // browsers' pages included.
    QString secret;
    // Joins dataDir and file names inside the document: the core runs on this machine and
    // reads the paths as they stand.
    QChar pathSeparator = QDir::separator();
};

// Why the core would refuse the outbound of a node: one such outbound makes it refuse the
// whole document, so the node is left out instead.
struct NodeRefusal
{
    enum class Kind {
        Port, // a port that is no number in 1..65535
        RealityPublicKey, // not 32 bytes of unpadded URL-safe Base64
        RealityShortId, // not hex of at most 8 bytes
        UtlsFingerprint, // a fingerprint the core does not know (detail)
        ObfsPassword, // Hysteria2 obfuscation without a password
        ObfsType, // Hysteria2 obfuscation other than salamander (detail)
        ShadowsocksPlugin, // a plugin the core does not carry (detail)
        ShadowsocksMethod, // a cipher the core does not know (detail)
        Transport, // a network the core has no transport for (detail)
        Flow, // a VLESS flow the core does not know (detail)
        VmessSecurity, // a VMess cipher the core does not know (detail)
    };
    Kind kind = Kind::Port;
    QString detail;

    // In the core's own words, for the log.
    [[nodiscard]] QString text() const;
    // The reason as the user reads it, in the current language.
    [[nodiscard]] QString translated() const;
    bool operator==(const NodeRefusal &) const = default;
};

// A node the document leaves out: its display name (its tag without the numbering) and why.
struct LeftOutNode
{
    QString name;
    NodeRefusal refusal;
};

// The document and the nodes it had to leave out, in node order.
struct ConfigDocument
{
    QByteArray text;
    std::vector<LeftOutNode> leftOut;
};

// Turns node records, settings and user routing rules into the proxy core's configuration.
// Pure functions: the same inputs always give the same document.
class SingboxConfigBuilder
{
public:
    // A URL-test group of the nodes whose tag matches a region's pattern (case-insensitive,
    // anywhere in the tag).
    struct RegionGroup
    {
        const char *tag;
        QRegularExpression pattern;
    };
    // The fixed regions, in the order their groups appear.
    static const std::vector<RegionGroup> &regionGroups();

    // The trimmed name; a nameless node is "PROTOCOL-address-index". Not unique by itself:
    // nodeTags makes it so.
    static QString nodeTag(const NodeRecord &node, std::size_t index);

    // The tag of every node as the document carries it, index by index: a tag equal to one of
    // the document's fixed outbound tags or to an earlier node's tag gets " (2)", " (3)", … (the
    // smallest number that makes it unique). A node the document leaves out (see refusal)
    // has "" and takes no tag from the others. The node list and the saved node use these.
    static QStringList nodeTags(const NodeList &nodes);

    // Why the core would refuse the node's outbound, or nothing when it takes it: a port that
    // is present but no port number (text that is no number, 0, above 65535), a reality key or
    // short id it cannot decode, an unknown uTLS fingerprint, Hysteria2 obfuscation without a
    // password or of another type than salamander, a Shadowsocks plugin or cipher it does not
    // have, a network it has no transport for (xhttp, kcp, quic, …), a VLESS flow other than
    // xtls-rprx-vision, a VMess cipher it does not know. Such a node is left out so that it does not make the core
    // refuse every other node.
    static std::optional<NodeRefusal> refusal(const NodeRecord &node);
    static bool usableNode(const NodeRecord &node) { return !refusal(node).has_value(); }

    // The core outbound of one node. Records are read leniently: alternative key names of
    // other sources are accepted, an unknown protocol becomes a bare VLESS outbound.
    static nlohmann::ordered_json buildOutboundFromNode(const NodeRecord &node, const QString &tag);

    // The transport of a node's rawConfig; no value for plain TCP and for networks the core
    // configuration does not carry (kcp, quic, …).
    static std::optional<nlohmann::ordered_json> buildTransportFromRaw(const nlohmann::ordered_json &raw);

    // The user's rule maps as core route rules, in order; disabled, unknown and empty rules are
    // left out.
    static std::vector<nlohmann::ordered_json> buildCustomRouteRules(const std::vector<nlohmann::ordered_json> &rules);

    // The complete document as the core reads it: JSON indented by two spaces, members in
    // their fixed order (part of the format), in UTF-8, ready for the configuration file. A
    // large subscription makes a document of megabytes, not worth a round trip through UTF-16.
    // Text that is not UTF-8 inside hand-made records is replaced, never fatal.
    // Each left-out node is logged as a warning with its name and reason.
    static ConfigDocument buildConfig(const NodeList &nodes, const ConfigInputs &inputs);

private:
    // nodeTags, also collecting the nodes left out (with the names they would have had).
    static QStringList taggedNodes(const NodeList &nodes, std::vector<LeftOutNode> *leftOut);

public:
    static QByteArray buildConfigForNodes(const NodeList &nodes, const ConfigInputs &inputs)
    {
        return buildConfig(nodes, inputs).text;
    }
};

} // namespace corvana
