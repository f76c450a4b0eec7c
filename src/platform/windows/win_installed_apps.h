#pragma once

// Win32 only, no Qt: the installed programs as Windows' "Apps & features" lists them.

#include <string>
#include <vector>

namespace corvana::win {

struct UninstallEntry
{
    std::wstring keyName;
    std::wstring displayName;
    std::wstring displayIcon;
};

// The Uninstall keys of HKLM (64-bit and 32-bit views) and HKCU. Entries without a
// DisplayName, system components and updates of other entries are left out; a key name
// that appears in several places is listed once, the first time.
std::vector<UninstallEntry> listUninstallEntries();

// The large icon that a DisplayIcon value points at, as an HICON the caller destroys with
// destroyIcon; nullptr when there is none.
void *extractIcon(const std::wstring &displayIcon);
void destroyIcon(void *icon);

} // namespace corvana::win
