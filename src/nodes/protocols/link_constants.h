#pragma once

namespace corvana {

// Fixed values written into share links made from panel nodes.
namespace link_constants {

// A panel's "cloudflare" ECH choice: Cloudflare's public ECH configuration name, then the
// DNS-over-HTTPS resolver the core asks for that name's HTTPS record.
inline constexpr char kCloudflareEch[] = "cloudflare-ech.com+https://1.1.1.1/dns-query";

} // namespace link_constants

} // namespace corvana
