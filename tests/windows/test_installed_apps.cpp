// The installed-applications list from the Uninstall keys the test writes.

#include "check.h"
#include "support.h"

#include "platform/windows/win_installed_apps.h"

#include <windows.h>

#include <algorithm>
#include <tuple>

namespace {

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kPrefix = L"CorvanaTest.";

struct Value
{
    const wchar_t *name;
    DWORD type;
    std::wstring text; // for string types
    DWORD number = 0; // for REG_DWORD
};

struct Entry
{
    HKEY root;
    REGSAM view;
    const wchar_t *key;
    std::vector<Value> values;
};

void write(const Entry &entry)
{
    HKEY uninstall = nullptr;
    if (!CHECK_EQ(RegCreateKeyExW(
                      entry.root, kUninstall, 0, nullptr, 0, KEY_ALL_ACCESS | entry.view, nullptr, &uninstall, nullptr),
            ERROR_SUCCESS))
        return;
    HKEY key = nullptr;
    CHECK_EQ(RegCreateKeyExW(uninstall, entry.key, 0, nullptr, 0, KEY_ALL_ACCESS | entry.view, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    for (const Value &value : entry.values) {
        if (value.type == REG_DWORD)
            RegSetValueExW(
                key, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value.number), sizeof value.number);
        else
            RegSetValueExW(key, value.name, 0, value.type, reinterpret_cast<const BYTE *>(value.text.c_str()),
                DWORD((value.text.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    RegCloseKey(uninstall);
}

void remove(const Entry &entry)
{
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(entry.root, kUninstall, 0, KEY_ALL_ACCESS | entry.view, &uninstall) != ERROR_SUCCESS)
        return;
    RegDeleteTreeW(uninstall, entry.key);
    RegCloseKey(uninstall);
}

const std::wstring kShell32Icon = L"\"C:\\windows\\system32\\shell32.dll\",3";

std::vector<Entry> entries()
{
    return {
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.Editor",
            {{L"DisplayName", REG_SZ, L"Zoë's Editor 编辑器"}, {L"DisplayIcon", REG_SZ, kShell32Icon},
                {L"InstallLocation", REG_SZ, L"C:\\Program Files\\Zoë's Editor"}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.Expanded",
            {{L"DisplayName", REG_SZ, L"Expanded Icon"},
                {L"DisplayIcon", REG_EXPAND_SZ, L"%SystemRoot%\\system32\\shell32.dll,4"}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.NoIcon", {{L"DisplayName", REG_SZ, L"No Icon"}}},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"CorvanaTest.Machine",
            {{L"DisplayName", REG_SZ, L"Machine Tool"}, {L"DisplayIcon", REG_SZ, L"C:\\Tools\\tool.exe,-101"}}},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"CorvanaTest.Legacy32", {{L"DisplayName", REG_SZ, L"Legacy 32-bit"}}},
        // One key name in two places: listed once, the machine's first.
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"CorvanaTest.Twice", {{L"DisplayName", REG_SZ, L"Machine copy"}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.Twice", {{L"DisplayName", REG_SZ, L"User copy"}}},
        // Broken or hidden entries.
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.NoName", {{L"DisplayIcon", REG_SZ, kShell32Icon}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.EmptyName", {{L"DisplayName", REG_SZ, L""}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.NumberName", {{L"DisplayName", REG_DWORD, L"", 5}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.System",
            {{L"DisplayName", REG_SZ, L"System Part"}, {L"SystemComponent", REG_DWORD, L"", 1}}},
        {HKEY_CURRENT_USER, 0, L"CorvanaTest.Update",
            {{L"DisplayName", REG_SZ, L"Update for Zoë's Editor"}, {L"ParentKeyName", REG_SZ, L"CorvanaTest.Editor"}}},
    };
}

using Listed = std::tuple<std::wstring, std::wstring, std::wstring>;

void uninstallKeysAreListedAndBrokenOnesSkipped()
{
    const std::vector<Entry> written = entries();
    for (const Entry &entry : written)
        write(entry);

    std::vector<Listed> ours;
    for (const corvana::win::UninstallEntry &entry : corvana::win::listUninstallEntries()) {
        if (entry.keyName.compare(0, kPrefix.size(), kPrefix) == 0)
            ours.emplace_back(entry.keyName, entry.displayName, entry.displayIcon);
    }
    std::sort(ours.begin(), ours.end());
    const std::vector<Listed> expected{
        {L"CorvanaTest.Editor", L"Zoë's Editor 编辑器", kShell32Icon},
        {L"CorvanaTest.Expanded", L"Expanded Icon", L"C:\\windows\\system32\\shell32.dll,4"},
        {L"CorvanaTest.Legacy32", L"Legacy 32-bit", L""},
        {L"CorvanaTest.Machine", L"Machine Tool", L"C:\\Tools\\tool.exe,-101"},
        {L"CorvanaTest.NoIcon", L"No Icon", L""},
        {L"CorvanaTest.Twice", L"Machine copy", L""},
    };
    if (CHECK_EQ(ours.size(), expected.size())) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const wintest::Row row(std::get<0>(expected[i]));
            CHECK_EQ(std::get<0>(ours[i]), std::get<0>(expected[i]));
            CHECK_EQ(std::get<1>(ours[i]), std::get<1>(expected[i]));
            CHECK_EQ(std::get<2>(ours[i]), std::get<2>(expected[i]));
        }
    } else {
        for (const Listed &entry : ours)
            wintest::fail(__FILE__, __LINE__, L"listed " + std::get<0>(entry) + L" = " + std::get<1>(entry));
    }
    for (const Entry &entry : written)
        remove(entry);
}

void iconsAreTakenFromTheNamedFile()
{
    struct Icon
    {
        std::wstring displayIcon;
        bool found;
    };
    const Icon table[] = {
        {kShell32Icon, true},
        {L"C:\\windows\\system32\\shell32.dll,4", true},
        {L"%SystemRoot%\\system32\\shell32.dll", true},
        {L"C:\\nowhere\\missing.exe,0", false},
        {L"\"C:\\windows\\system32\\shell32.dll", false}, // the closing quote is missing
        {L"", false},
    };
    for (const Icon &c : table) {
        const wintest::Row row(c.displayIcon);
        void *icon = corvana::win::extractIcon(c.displayIcon);
        CHECK_EQ(icon != nullptr, c.found);
        corvana::win::destroyIcon(icon);
    }
}

const wintest::Register cases{
    {"installed apps: Uninstall keys are listed, broken ones skipped", uninstallKeysAreListedAndBrokenOnesSkipped},
    {"installed apps: icons are taken from the named file", iconsAreTakenFromTheNamedFile},
};

} // namespace
