/*
 * Finds processes by the path of their executable and ends them by id. The search walks a system
 * snapshot and asks each process for its full image path, since the snapshot entry carries only a
 * file name.
 */
#include "process_list_win.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cwctype>

namespace corvana::win {

namespace {

std::wstring lower(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

// Empty when the process cannot be opened or queried.
std::wstring imagePathOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[MAX_PATH * 4];
    DWORD size = DWORD(sizeof(buffer) / sizeof(buffer[0]));
    std::wstring path;
    // size goes in as the buffer's capacity and comes back as the path's length without the
    // terminator.
    if (QueryFullProcessImageNameW(process, 0, buffer, &size))
        path.assign(buffer, size);
    CloseHandle(process);
    return path;
}

} // namespace

std::vector<std::uint32_t> processesWithImage(const std::wstring &path)
{
    std::vector<std::uint32_t> found;
    const std::wstring wanted = lower(path);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure size is set.
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0)
            continue;
        const std::wstring image = imagePathOf(entry.th32ProcessID);
        // Without the empty check, an empty path would match every process that cannot be queried.
        if (!image.empty() && lower(image) == wanted)
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

bool terminateProcessById(std::uint32_t pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool ended = TerminateProcess(process, 1) != 0;
    // Termination is asynchronous, so this waits up to two seconds for the process to be gone; a
    // timeout still returns true.
    if (ended)
        WaitForSingleObject(process, 2000);
    CloseHandle(process);
    return ended;
}

} // namespace corvana::win
