#pragma once

#include <nlohmann/json.hpp>

#include <vector>

namespace corvana {

// One proxy server as every later stage reads it: "protocol", "name", "address", "port",
// "uuid" (VMess and VLESS only) and the per-protocol "rawConfig" map. Readers treat it as an
// open map and supply their own fallbacks.
using NodeRecord = nlohmann::ordered_json;
// Kept in the order of the subscription lines or of the panel's list.
using NodeList = std::vector<NodeRecord>;
// One server object of the panel's own node list, in either panel dialect.
using PanelNode = nlohmann::ordered_json;
// Share-link query parameters in insertion order. Writing a key again keeps its place, so a
// later step can refine a parameter without moving it.
using QueryMap = nlohmann::ordered_json;

// The keys of a node record. Absent share-link parameters stay in rawConfig as nulls.
namespace node_key {

inline constexpr char kProtocol[] = "protocol"; // lower case: "vmess", "vless", "trojan", …
inline constexpr char kName[] = "name"; // display name, basis of the core tag
inline constexpr char kAddress[] = "address"; // host name or IP, IPv6 without brackets
inline constexpr char kPort[] = "port"; // integer
inline constexpr char kUuid[] = "uuid"; // VMess and VLESS user id
inline constexpr char kRawConfig[] = "rawConfig"; // the per-protocol map below
inline constexpr char kAlterId[] = "alterId"; // VMess alter id a record may carry itself

} // namespace node_key

// The keys of rawConfig as the share-link readers write them, and the alternative spellings
// the outbound translation also accepts from records of other sources.
namespace raw_key {

inline constexpr char kAid[] = "aid"; // VMess alter id, integer
inline constexpr char kScy[] = "scy"; // VMess cipher, "auto" by default
inline constexpr char kNet[] = "net"; // VMess transport network
inline constexpr char kType[] = "type"; // transport network (VLESS, Trojan, AnyTLS) or VMess header type
inline constexpr char kHost[] = "host"; // transport host header
inline constexpr char kPath[] = "path"; // transport path
inline constexpr char kTls[] = "tls"; // VMess "tls" switch; true also turns VLESS TLS on
inline constexpr char kSni[] = "sni"; // TLS server name
inline constexpr char kAlpn[] = "alpn"; // VMess: the text; VLESS: a list
inline constexpr char kFp[] = "fp"; // uTLS fingerprint
inline constexpr char kSecurity[] = "security"; // "tls", "reality" or "none"
inline constexpr char kSecurityType[] = "security_type"; // another spelling of security
inline constexpr char kPbk[] = "pbk"; // Reality public key
inline constexpr char kSid[] = "sid"; // Reality short id
inline constexpr char kFlow[] = "flow"; // VLESS flow
inline constexpr char kServiceName[] = "serviceName"; // gRPC service name
inline constexpr char kPassword[] = "password"; // Trojan, Shadowsocks, Hysteria2, AnyTLS credential
inline constexpr char kAllowInsecure[] = "allowInsecure"; // Trojan: skip certificate checks (boolean)
inline constexpr char kInsecure[] = "insecure"; // Hysteria2, AnyTLS: skip certificate checks (boolean)
inline constexpr char kSkipCertVerify[] = "skip-cert-verify"; // Clash spelling of insecure
inline constexpr char kMethod[] = "method"; // Shadowsocks cipher
inline constexpr char kCipher[] = "cipher"; // another spelling of method
inline constexpr char kPlugin[] = "plugin"; // Shadowsocks plugin name
inline constexpr char kPluginOpts[] = "plugin_opts"; // Shadowsocks plugin options
inline constexpr char kObfs[] = "obfs"; // Hysteria2 obfuscation type; only when the link has it
inline constexpr char kObfsPassword[] = "obfs_password"; // Hysteria2 obfuscation password
inline constexpr char kAuth[] = "auth"; // another spelling of the Hysteria2 password
inline constexpr char kId[] = "id"; // another spelling of the record's uuid
inline constexpr char kNetwork[] = "network"; // another spelling of net

} // namespace raw_key

} // namespace corvana
