#pragma once

// Plain Win32, no Qt: compiled on Windows and syntax-checked by the Linux build with mingw-w64.

#include <string>

namespace corvana::win {

// The per-user WinINet proxy setting of the LAN connection, as the Internet Options dialog
// shows it: which kinds are on (PROXY_TYPE_DIRECT, _PROXY, _AUTO_PROXY_URL, _AUTO_DETECT),
// the proxy server text, the bypass list and the PAC address.
struct WinInetSettings
{
    unsigned long flags = 1; // PROXY_TYPE_DIRECT
    std::wstring server;
    std::wstring bypass;
    std::wstring autoConfigUrl;
};

// Reads the current setting into settings. Returns "" on success, else the failing step and
// its Win32 error code.
std::wstring queryWinInetProxy(WinInetSettings &settings);

// Writes every part of settings back at once and tells running applications. Returns "" on
// success.
std::wstring applyWinInetProxy(const WinInetSettings &settings);

// The loopback port settings send HTTP traffic to while the manual proxy is on, else 0.
int loopbackPortOf(const WinInetSettings &settings);

// Sets the per-user WinINet proxy (what browsers and most applications follow) to `server`
// ("127.0.0.1:12450") for every scheme, local addresses bypassed, and tells running
// applications. Auto-detection and the PAC address are switched off while ours is on: WinINet
// would prefer them. Returns "" on success, else the failing step and its Win32 error code.
std::wstring setWinInetProxy(const std::wstring &server);

// Back to direct connections; also writes ProxyEnable = 0 under the user's Internet Settings
// key, which older applications read directly. Only for when nothing of the user's was
// remembered: it switches auto-detection and the PAC address off too. Returns "" on success.
std::wstring clearWinInetProxy();

} // namespace corvana::win
