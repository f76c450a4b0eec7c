#pragma once

// Plain Win32, no Qt: compiled on Windows and syntax-checked by the Linux build with mingw-w64.

#include <string>

namespace corvana::win {

// Sets the per-user WinINet proxy (what browsers and most applications follow) to `server`
// ("127.0.0.1:12450") for every scheme, local addresses bypassed, and tells running
// applications. Returns "" on success, else the failing step and its Win32 error code.
std::wstring setWinInetProxy(const std::wstring &server);

// Back to direct connections; also writes ProxyEnable = 0 under the user's Internet Settings
// key, which older applications read directly. Returns "" on success.
std::wstring clearWinInetProxy();

} // namespace corvana::win
