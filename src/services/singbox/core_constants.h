#pragma once

// Fixed names and addresses of the proxy core's configuration. The configuration builder writes
// them into the document; the control-API client and the home screen find groups by the same
// names, so they live in one place.

namespace corvana::core {

// ---- Outbound groups ---------------------------------------------------------------------

// All proxied traffic goes through this selector; the control API switches it.
inline constexpr char kSelectorTag[] = "节点选择";
// The selector's first choice: the lowest-latency node.
inline constexpr char kAutoGroupTag[] = "自动选择（推荐）";
inline constexpr char kDirectTag[] = "direct";
inline constexpr char kBlockTag[] = "block";

// ---- DNS, inbounds, rule sets ------------------------------------------------------------

inline constexpr char kDnsLocalTag[] = "dns-local";
inline constexpr char kDnsFakeIpTag[] = "dns-fakeip";
inline constexpr char kTunInboundTag[] = "tun-in";
inline constexpr char kMixedInboundTag[] = "mixed-in";
// The inbound other machines reach when LAN access is on; it asks for a user name and password.
inline constexpr char kLanInboundTag[] = "lan-in";
inline constexpr char kGeoipCnTag[] = "geoip-cn";
inline constexpr char kGeositeCnTag[] = "geosite-cn";

// ---- Files in the application support directory -----------------------------------------

inline constexpr char kCacheFileName[] = "cache.db";
inline constexpr char kGeoipCnFileName[] = "geoip-cn.srs";
inline constexpr char kGeositeCnFileName[] = "geosite-cn.srs";

// ---- Outside services --------------------------------------------------------------------

inline constexpr char kNtpServer[] = "time.apple.com";
// Reached by address, so resolving the resolver needs no DNS of its own.
inline constexpr char kDohResolverIp[] = "223.5.5.5";
// Plain HTTP answering 204 with an empty body: the URL-test groups and the latency test
// measure one round trip through the node, without a TLS handshake on top.
inline constexpr char kConnectivityCheckUrl[] = "http://cp.cloudflare.com/generate_204";

// ---- Local ports -------------------------------------------------------------------------

// Where the search for a free port starts.
inline constexpr int kControllerPortBase = 12440;
inline constexpr int kMixedPortBase = 12450;
// Past the 20 ports each of the two searches above may take.
inline constexpr int kLanPortBase = 12470;

} // namespace corvana::core
