#pragma once

// What the Win32 test cases share: their scratch folder, the child program, starting and
// ending processes, files, and the registry as reg.exe (Wine's own tool) reports it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

// The folder of the test program; the child program and the helpers lie beside it.
std::wstring programFolder();
std::wstring childProgram();
// A fresh folder for this run on the system drive, its name with a space and non-ASCII
// letters, as user profiles have.
std::wstring scratchFolder();

bool writeUtf8File(const std::wstring &path, const std::string &bytes);
// A file of UTF-16 texts each ended by a NUL, as the child program writes them.
std::vector<std::wstring> readTextList(const std::wstring &path);
bool copyFile(const std::wstring &from, const std::wstring &to);
bool makeFolders(const std::wstring &path);

struct Started
{
    void *process = nullptr;
    std::uint32_t pid = 0;
};
// Starts program with the command line as given (not quoted here); nullopt on failure.
std::optional<Started> startProcess(const std::wstring &program, const std::wstring &commandLine);
// Waits for the process to end; its exit code, or nullopt when it did not end within waitMs.
std::optional<unsigned long> waitForExit(void *process, unsigned long waitMs);
bool hasEnded(void *process);
void endAndClose(Started &started);

// The data of one value as `reg query KEY /v NAME` prints it ("0x1", "127.0.0.1:12450"), or
// nullopt when reg.exe reports no such value.
std::optional<std::wstring> regQuery(const std::wstring &key, const std::wstring &name);

// A named event this process creates; children wait on it.
struct Event
{
    explicit Event(const std::wstring &name);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;
    void set();
    void *handle = nullptr;
};

std::wstring upper(std::wstring text);

} // namespace wintest
