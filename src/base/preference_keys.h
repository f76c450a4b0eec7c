#pragma once

#include <QLatin1StringView>

// The keys of the preference file (base/preferences.h), each spelled here once: a key written
// in two places drifts apart with the first rename. The texts are what the file holds, so an
// install keeps its settings only as long as they stay as they are. QML never reads them: it
// sees the C++ properties of the screen states that own them.
namespace corvana::pref_key {

// The panel session token, kept here only where no keychain service exists.
inline constexpr QLatin1StringView kAuthToken{"auth_token"};
// The account other machines on the network use for the LAN inbound, as JSON
// {"username", "password"}, kept here only where no keychain service exists.
inline constexpr QLatin1StringView kLanProxyAccount{"lan_proxy_account"};

// The interface language as language_COUNTRY ("zh_CN", "en_US").
inline constexpr QLatin1StringView kLocale{"locale"};
// "light", "dark" or "system".
inline constexpr QLatin1StringView kThemeMode{"theme_mode"};
// Whether a start with the desktop session keeps the window in the tray (boolean, default on).
inline constexpr QLatin1StringView kStartHidden{"start_hidden"};
// Whether the client points the system proxy back when another program takes it (boolean).
inline constexpr QLatin1StringView kKeepSystemProxy{"keep_system_proxy"};

// Whether the core also listens for other machines on the network (boolean).
inline constexpr QLatin1StringView kAllowLan{"allow_lan"};
// The routing mode the user chose for the core ("rule", "global").
inline constexpr QLatin1StringView kClashMode{"clash_mode"};
// The user's routing rules, one JSON array of {type, value, outbound, comment, enabled}.
inline constexpr QLatin1StringView kCustomRoutingRules{"custom_routing_rules"};
// The tag of the node the user picked last; removed when it proves unreachable at a start.
inline constexpr QLatin1StringView kSelectedNode{"selected_node"};
// The order of the node list (NodeListModel's sort mode, an integer).
inline constexpr QLatin1StringView kNodeSort{"node_sort"};

// The version the user put off updating to; no reminder for it again.
inline constexpr QLatin1StringView kUpdatePostponedVersion{"update_postponed_version"};
// The plan period (its expiry time in seconds) whose expiry notice was already shown.
inline constexpr QLatin1StringView kNoticeToldExpiry{"notice_told_expiry"};
// The plan period and size ("period/bytes") whose low-traffic notice was already shown.
inline constexpr QLatin1StringView kNoticeToldTraffic{"notice_told_traffic"};

} // namespace corvana::pref_key
