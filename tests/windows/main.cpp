// The Windows layer's test program, run under Wine by scripts/windows_tests.sh (or on Windows
// itself). Without arguments it runs every case; named cases run alone. Two arguments of its
// own let cases start it again as a client that crashes.

#include "check.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

int setProxyAndCrash(int port);
int runCoreAndWait(
    const std::wstring &binary, const std::wstring &config, const std::wstring &pidFile, const std::wstring &eventName);

int main()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; argv && i < count; ++i)
        arguments.emplace_back(argv[i]);
    LocalFree(argv);

    if (arguments.size() == 2 && arguments[0] == L"--set-proxy-and-crash")
        return setProxyAndCrash(int(std::wcstol(arguments[1].c_str(), nullptr, 10)));
    if (arguments.size() == 5 && arguments[0] == L"--run-core-and-wait")
        return runCoreAndWait(arguments[1], arguments[2], arguments[3], arguments[4]);

    std::vector<std::string> names;
    for (const std::wstring &argument : arguments) {
        const int size
            = WideCharToMultiByte(CP_UTF8, 0, argument.data(), int(argument.size()), nullptr, 0, nullptr, nullptr);
        std::string name(std::size_t(size > 0 ? size : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argument.data(), int(argument.size()), name.data(), size, nullptr, nullptr);
        names.push_back(name);
    }
    return wintest::runCases(names);
}
