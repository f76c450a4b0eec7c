/*
 * Lists installed programs from the registry's uninstall keys and loads their icons.
 * listUninstallEntries() runs collect() over three places with one shared result list and one set
 * of key names, so the first place to list a key name wins. extractIcon() takes the displayIcon
 * text of such an entry and returns an icon that the caller gives back through destroyIcon().
 */
#include "platform/windows/win_installed_apps.h"

#include "platform/windows/command_line.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <iterator>
#include <set>

namespace corvana::win {

namespace {

const wchar_t *const kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring readString(HKEY key, const wchar_t *name)
{
    DWORD bytes = 0;
    // RRF_RT_REG_SZ also accepts REG_EXPAND_SZ and expands it.
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
        return {};
    // One character more than reported, so the text always ends in a zero; the resize below then
    // cuts at the first zero. "abc" reports 8 bytes, gets 5 characters and ends with 3.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = DWORD(value.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// A value that is missing or of another type counts as not set.
bool readFlag(HKEY key, const wchar_t *name)
{
    DWORD value = 0;
    DWORD bytes = sizeof value;
    return RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) == ERROR_SUCCESS && value != 0;
}

void collect(HKEY root, REGSAM view, std::vector<UninstallEntry> &out, std::set<std::wstring> &seen)
{
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(root, kUninstall, 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Goes in as the buffer size and comes back as the name's length, so it must be set again
        // on each turn.
        DWORD length = DWORD(sizeof name / sizeof name[0]);
        const LSTATUS status = RegEnumKeyExW(uninstall, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            continue;
        const std::wstring keyName(name, length);
        HKEY entry = nullptr;
        if (RegOpenKeyExW(uninstall, keyName.c_str(), 0, KEY_READ | view, &entry) != ERROR_SUCCESS)
            continue;
        UninstallEntry item;
        item.keyName = keyName;
        item.displayName = readString(entry, L"DisplayName");
        const bool hidden = readFlag(entry, L"SystemComponent") || !readString(entry, L"ParentKeyName").empty();
        // The insert comes last, so a hidden or nameless entry does not claim its key name and a
        // later place can still list it.
        if (!item.displayName.empty() && !hidden && seen.insert(keyName).second) {
            item.displayIcon = readString(entry, L"DisplayIcon");
            out.push_back(std::move(item));
        }
        RegCloseKey(entry);
    }
    RegCloseKey(uninstall);
}

} // namespace

std::vector<UninstallEntry> listUninstallEntries()
{
    std::vector<UninstallEntry> entries;
    std::set<std::wstring> seen;
    // The order decides which duplicate is kept: the 64-bit machine view, then the 32-bit one,
    // then the current user.
    collect(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, entries, seen);
    collect(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, entries, seen);
    collect(HKEY_CURRENT_USER, 0, entries, seen);
    return entries;
}

void *extractIcon(const std::wstring &displayIcon)
{
    const auto location = parseIconLocation(displayIcon);
    if (!location)
        return nullptr;
    wchar_t expanded[MAX_PATH * 2];
    const DWORD length = ExpandEnvironmentStringsW(location->path.c_str(), expanded, DWORD(std::size(expanded)));
    // The returned length counts the terminator; 0 means failure and more than the buffer means
    // the text did not fit. In both cases the unexpanded path is used.
    const std::wstring path = length > 0 && length <= std::size(expanded) ? std::wstring(expanded) : location->path;
    HICON large = nullptr;
    // Asks for one large icon at the given index; the small one is not requested, so there is only
    // one handle to destroy.
    if (ExtractIconExW(path.c_str(), location->index, &large, nullptr, 1) == 0 || !large)
        return nullptr;
    return large;
}

void destroyIcon(void *icon)
{
    if (icon)
        DestroyIcon(static_cast<HICON>(icon));
}

} // namespace corvana::win
