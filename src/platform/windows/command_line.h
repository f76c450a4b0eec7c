#pragma once

// Plain C++: shared by the Windows layer and compiled on every platform, so its rules are
// tested where the tests run.

#include <optional>
#include <string>
#include <vector>

namespace corvana::win {

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quoteArgument(const std::wstring &argument);
// The arguments quoted and joined by single spaces, the first being the program.
std::wstring joinCommandLine(const std::vector<std::wstring> &arguments);

// An icon location as the Uninstall keys write it in "DisplayIcon": a path, optionally
// quoted, optionally followed by "," and an icon index (negative for a resource id).
struct IconLocation
{
    std::wstring path;
    int index = 0;
};
std::optional<IconLocation> parseIconLocation(const std::wstring &value);

} // namespace corvana::win
