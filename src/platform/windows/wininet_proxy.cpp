/*
 * Reads and writes the per-user WinINet proxy settings. The public functions fill a small array of
 * options and pass it to queryOptions or applyOptions, which wrap it in an option list for the LAN
 * connection and make the system call. Errors come back as text, an empty string meaning success.
 * What queryWinInetProxy stores can be handed to applyWinInetProxy later to undo setWinInetProxy;
 * clearWinInetProxy needs no remembered state.
 */
#include "wininet_proxy.h"

#include "proxy_server_text.h"

#include <windows.h>

#include <wininet.h>

#include <array>

namespace corvana::win {

namespace {

// Private ranges and the loopback stay direct: the core itself, the router page and LAN shares
// must never be sent to the proxy.
const wchar_t kBypass[] = L"localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;"
                          L"172.22.*;172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;"
                          L"172.30.*;172.31.*;192.168.*;<local>";

// Call it straight after the failing call: a later Win32 call on this thread may overwrite the
// last error code.
std::wstring failure(const wchar_t *step)
{
    return std::wstring(step) + L" failed: " + std::to_wstring(GetLastError());
}

// The strings the options point to stay the caller's and must live until this returns. Only the
// write itself decides the result; the two notifications after it are not checked.
std::wstring applyOptions(INTERNET_PER_CONN_OPTIONW *options, DWORD count)
{
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr; // the LAN settings, which every connection falls back to
    list.dwOptionCount = count;
    list.dwOptionError = 0;
    list.pOptions = options;
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list)))
        return failure(L"InternetSetOption(PER_CONNECTION_OPTION)");
    // Running applications read the setting again only when told.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return {};
}

// WinINet allocates the strings a query returns and leaves freeing them to the caller. This copies
// the text, frees the original and nulls the pointer, so the option no longer refers to freed
// memory; null gives an empty string.
std::wstring takeString(wchar_t *&text)
{
    std::wstring value = text ? std::wstring(text) : std::wstring();
    if (text)
        GlobalFree(text);
    text = nullptr;
    return value;
}

bool queryOptions(INTERNET_PER_CONN_OPTIONW *options, DWORD count)
{
    INTERNET_PER_CONN_OPTION_LISTW list{};
    DWORD size = sizeof(list);
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = count;
    list.dwOptionError = 0;
    list.pOptions = options;
    return InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size) != FALSE;
}

} // namespace

std::wstring queryWinInetProxy(WinInetSettings &settings)
{
    std::array<INTERNET_PER_CONN_OPTIONW, 4> options{};
    // The UI flags keep "automatically detect settings" as the user ticked it; systems before
    // Windows 7 know only the plain flags.
    options[0].dwOption = INTERNET_PER_CONN_FLAGS_UI;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    if (!queryOptions(options.data(), DWORD(options.size()))) {
        options = {};
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
        options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
        if (!queryOptions(options.data(), DWORD(options.size())))
            return failure(L"InternetQueryOption(PER_CONNECTION_OPTION)");
    }
    // Reached only after a successful query, so a failure leaves the caller's settings as they
    // were.
    settings.flags = options[0].Value.dwValue;
    settings.server = takeString(options[1].Value.pszValue);
    settings.bypass = takeString(options[2].Value.pszValue);
    settings.autoConfigUrl = takeString(options[3].Value.pszValue);
    return {};
}

std::wstring applyWinInetProxy(const WinInetSettings &settings)
{
    // pszValue points to non-const text, so the options use local copies, which last until
    // applyOptions returns.
    std::wstring server = settings.server;
    std::wstring bypass = settings.bypass;
    std::wstring autoConfigUrl = settings.autoConfigUrl;
    std::array<INTERNET_PER_CONN_OPTIONW, 4> options{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = DWORD(settings.flags);
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = server.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.data();
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    options[3].Value.pszValue = autoConfigUrl.data();
    return applyOptions(options.data(), DWORD(options.size()));
}

int loopbackPortOf(const WinInetSettings &settings)
{
    if ((settings.flags & PROXY_TYPE_PROXY) == 0)
        return 0;
    return loopbackProxyPort(settings.server);
}

std::wstring setWinInetProxy(const std::wstring &server)
{
    std::wstring serverText = server;
    std::wstring bypass = kBypass;
    std::array<INTERNET_PER_CONN_OPTIONW, 3> options{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    // 1 | 2 = 3: the bits for auto-detection and the PAC address are left out, which switches both
    // off. The stored PAC text is not among the options written.
    options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = serverText.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.data();
    return applyOptions(options.data(), DWORD(options.size()));
}

std::wstring clearWinInetProxy()
{
    std::array<INTERNET_PER_CONN_OPTIONW, 1> options{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_DIRECT;
    std::wstring result = applyOptions(options.data(), DWORD(options.size()));

    // This write runs whatever the result above was, and its own failure is not reported.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
            KEY_SET_VALUE, &key)
        == ERROR_SUCCESS) {
        const DWORD disabled = 0;
        RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&disabled), sizeof(disabled));
        RegCloseKey(key);
    }
    return result;
}

} // namespace corvana::win
