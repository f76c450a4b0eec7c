#include "platform/windows/proxy_server_text.h"

#include <cwctype>

namespace corvana::win {

namespace {

std::wstring trimmed(const std::wstring &text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::iswspace(text[first]))
        ++first;
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::wstring lowered(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

int portOfAddress(std::wstring address)
{
    address = trimmed(address);
    const std::size_t scheme = address.find(L"://");
    if (scheme != std::wstring::npos)
        address = address.substr(scheme + 3);
    if (!address.empty() && address.back() == L'/')
        address.pop_back();
    const std::size_t colon = address.rfind(L':');
    if (colon == std::wstring::npos || colon == 0 || colon + 1 >= address.size())
        return 0;
    const std::wstring host = lowered(address.substr(0, colon));
    if (host != L"127.0.0.1" && host != L"localhost")
        return 0;
    int port = 0;
    for (std::size_t i = colon + 1; i < address.size(); ++i) {
        if (address[i] < L'0' || address[i] > L'9')
            return 0;
        port = port * 10 + int(address[i] - L'0');
        // Checked after every digit, so a long run of digits cannot overflow the int.
        if (port > 65535)
            return 0;
    }
    return port;
}

} // namespace

int loopbackProxyPort(const std::wstring &server)
{
    int everyScheme = 0;
    std::size_t start = 0;
    // With start equal to the size, the last entry is empty and find returns npos; the step past
    // end then finishes the loop.
    while (start <= server.size()) {
        std::size_t end = server.find(L';', start);
        if (end == std::wstring::npos)
            end = server.size();
        const std::wstring entry = trimmed(server.substr(start, end - start));
        const std::size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            // The first entry without a scheme that yields a port is kept, but a later "http="
            // entry still overrides it, even with 0.
            if (!entry.empty() && everyScheme == 0)
                everyScheme = portOfAddress(entry);
        } else if (lowered(trimmed(entry.substr(0, equals))) == L"http") {
            // Browsers send plain HTTP through the "http=" entry, whatever the others say.
            return portOfAddress(entry.substr(equals + 1));
        }
        start = end + 1;
    }
    return everyScheme;
}

} // namespace corvana::win
