#pragma once

// Plain C++: shared by the Windows layer and compiled on every platform, so its rules are
// tested where the tests run.

#include <string>

namespace corvana::win {

// The port of the HTTP proxy on the loopback address (127.0.0.1 or localhost) that a WinINet
// proxy-server text names, or 0 when it names none. The text is either one address for every
// scheme ("127.0.0.1:12450") or a list per scheme ("http=127.0.0.1:12450;https=…"); an
// optional "http://" before the address is allowed.
int loopbackProxyPort(const std::wstring &server);

} // namespace corvana::win
