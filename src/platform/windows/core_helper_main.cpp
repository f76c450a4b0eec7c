// corvana-core-helper.exe: started elevated by the client for TUN mode; see
// win_elevated_core.h. Installed beside the client under Program Files.

#include "platform/windows/win_elevated_core.h"

#if __has_include("shipped_core_digest.h")
#include "shipped_core_digest.h"
#else
#define CORVANA_SHIPPED_CORE_SHA256 ""
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return 5;
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(argv[i]);
    LocalFree(argv);
    return corvana::win::runElevatedCoreHelper(arguments, CORVANA_SHIPPED_CORE_SHA256);
}
