/*
 * Gives the Windows test cases their files, folders, child processes, named events and registry
 * lookups as thin wrappers over Win32 calls. Failures come back as false, nullopt or an empty
 * list, so the calling case decides what to report. A process handle passes from startProcess to
 * the caller, who may wait on it and then gives it to endAndClose. The registry is read by running
 * reg.exe and parsing the text it prints.
 */
#include "support.h"

#include <windows.h>

#include <cwctype>

namespace wintest {

std::wstring programFolder()
{
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L"\\/"));
}

std::wstring childProgram()
{
    return programFolder() + L"\\test_child.exe";
}

std::wstring scratchFolder()
{
    // Built on the first call and kept, so later calls in this process get the same path; the
    // process id keeps runs at the same time apart.
    static const std::wstring folder = [] {
        std::wstring path = L"C:\\corvana tests Zoë 测试 " + std::to_wstring(GetCurrentProcessId());
        makeFolders(path);
        return path;
    }();
    return folder;
}

bool writeUtf8File(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure too.
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::vector<std::wstring> readTextList(const std::wstring &path)
{
    std::vector<std::wstring> texts;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return texts;
    std::wstring content(32 * 1024, L'\0');
    DWORD read = 0;
    ReadFile(file, content.data(), DWORD(content.size() * sizeof(wchar_t)), &read, nullptr);
    CloseHandle(file);
    // ReadFile counts bytes, so 10 bytes read leave 5 characters. The buffer caps what is read at
    // 32768 characters.
    content.resize(read / sizeof(wchar_t));
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find(L'\0', start);
        // Text after the last NUL is dropped as incomplete, while two NULs in a row give an empty
        // text.
        if (end == std::wstring::npos)
            break;
        texts.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

bool copyFile(const std::wstring &from, const std::wstring &to)
{
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

bool makeFolders(const std::wstring &path)
{
    // Searching from index 3 skips the backslash of "C:\". For "C:\a\b" the loop makes "C:\a" and
    // the last call makes "C:\a\b". Failures in the loop are ignored, as parents often exist
    // already; the last call decides the result.
    for (std::size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<Started> startProcess(const std::wstring &program, const std::wstring &commandLine)
{
    // CreateProcessW may write into its command line buffer, so it gets a copy of its own.
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(
            program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
        return std::nullopt;
    CloseHandle(info.hThread);
    return Started{info.hProcess, info.dwProcessId};
}

std::optional<unsigned long> waitForExit(void *process, unsigned long waitMs)
{
    // The exit code is read only after the process has ended; a running one would report
    // STILL_ACTIVE (259) as if it were its code.
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return std::nullopt;
    return code;
}

bool hasEnded(void *process)
{
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

void endAndClose(Started &started)
{
    if (!started.process)
        return;
    if (!hasEnded(started.process)) {
        TerminateProcess(started.process, 1);
        // TerminateProcess only begins the ending, so this waits up to five seconds for it to
        // finish.
        WaitForSingleObject(started.process, 5000);
    }
    CloseHandle(started.process);
    // Makes a second call on the same object do nothing, instead of closing the handle twice.
    started.process = nullptr;
}

std::optional<std::wstring> regQuery(const std::wstring &key, const std::wstring &name)
{
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return std::nullopt;
    // The child needs only the write end, so the read end is kept from being inherited.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system) + L"\\reg.exe";
    std::wstring line = L"reg.exe query \"" + key + L"\" /v \"" + name + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // While this process held a write end, the read loop below would never see the pipe end.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    // Read to the end before waiting: a child facing a full pipe would block and not exit.
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
        output.append(buffer, read);
    CloseHandle(readEnd);
    WaitForSingleObject(info.hProcess, 10000);
    // Starts as a failure in case the code can't be read; a reg.exe still running after the wait
    // gives 259, also refused below.
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    if (code != 0)
        return std::nullopt;
    // A value line reads "    NAME    TYPE    DATA"; the data may be empty or hold spaces.
    std::wstring text(output.begin(), output.end());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring entry = text.substr(start, end - start);
        start = end + 1;
        if (!entry.empty() && entry.back() == L'\r')
            entry.pop_back();
        // Matches the name in exact case. For "    ProxyEnable    REG_DWORD    0x1" the rest is
        // "REG_DWORD    0x1", the gap is at 9, and the data from 13 is "0x1".
        const std::wstring lead = L"    " + name + L"    ";
        if (entry.compare(0, lead.size(), lead) != 0)
            continue;
        const std::wstring rest = entry.substr(lead.size());
        const std::size_t gap = rest.find(L"    ");
        // A value without data gives an empty string, which differs from nullopt for no such
        // value.
        return gap == std::wstring::npos ? std::wstring() : rest.substr(gap + 4);
    }
    return std::nullopt;
}

Event::Event(const std::wstring &name)
    : handle(CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
{ }

Event::~Event()
{
    if (handle)
        CloseHandle(handle);
}

void Event::set()
{
    SetEvent(handle);
}

std::wstring upper(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towupper(c));
    return text;
}

} // namespace wintest
