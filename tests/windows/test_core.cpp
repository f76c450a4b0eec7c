// The core process (start, exit, stop within its grace period, lifetime bound to the client)
// and the elevated helper's refusals and exit codes.

#include "check.h"
#include "support.h"

#include "platform/core_document_guard.h"
#include "platform/windows/command_line.h"
#include "platform/windows/win_core_process.h"
#include "platform/windows/win_elevated_core.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using corvana::win::CoreProcess;
using corvana::win::Win32Failure;

std::wstring coreFolder()
{
    static const std::wstring folder = [] {
        const std::wstring path = wintest::scratchFolder() + L"\\Zoë\\AppData\\Local\\Corvana";
        wintest::makeFolders(path);
        return path;
    }();
    return folder;
}

std::wstring document(const std::wstring &name, const std::string &content)
{
    const std::wstring path = coreFolder() + L"\\" + name;
    CHECK(wintest::writeUtf8File(path, content));
    return path;
}

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void *openForWaiting(unsigned long pid)
{
    return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

void coreStartsAndReportsItsExit()
{
    const std::wstring report = coreFolder() + L"\\started.bin";
    const std::wstring eventName = L"corvana-test-exit-" + std::to_wstring(GetCurrentProcessId());
    wintest::Event release(eventName);
    const std::wstring config
        = document(L"config exit.json", "report " + utf8(report) + "\nwait " + utf8(eventName) + "\nexit 7\n");

    CoreProcess core;
    CHECK_EQ(core.exitCode(), -1L);
    core.start(wintest::childProgram(), config, coreFolder());
    CHECK(core.isRunning());
    const unsigned long pid = core.processId();
    CHECK(pid != 0);
    void *watched = openForWaiting(pid);
    CHECK(watched != nullptr);
    CHECK_EQ(core.exitCode(), -1L);
    release.set();
    CHECK_EQ(wintest::waitForExit(watched, 20000), std::optional<unsigned long>(7));
    CloseHandle(watched);
    CHECK(!core.isRunning());
    CHECK_EQ(core.exitCode(), 7L);
    CHECK_EQ(core.processId(), 0UL);
    // What the core saw: "run -c CONFIG", in the folder it was given.
    CHECK_EQ(wintest::readTextList(report),
        (std::vector<std::wstring>{wintest::childProgram(), L"run", L"-c", config, coreFolder()}));
    // Stopping a core that has ended is nothing to do.
    core.stop(1000);
    CHECK_EQ(core.exitCode(), -1L);
}

void coreStopsWithinItsGracePeriod()
{
    const std::wstring config = document(L"config sleep.json", "sleep\n");
    CoreProcess core;
    core.start(wintest::childProgram(), config, coreFolder());
    void *watched = openForWaiting(core.processId());
    CHECK(watched != nullptr);
    const ULONGLONG begin = GetTickCount64();
    core.stop(3000);
    const ULONGLONG took = GetTickCount64() - begin;
    CHECK(took < 3000);
    CHECK(!core.isRunning());
    // Ended, by force: a core that ignores requests is not waited on.
    CHECK_EQ(wintest::waitForExit(watched, 0), std::optional<unsigned long>(1));
    CloseHandle(watched);
    // Nothing runs now; stopping again is nothing to do.
    core.stop(3000);
}

void coreEndsWithTheObjectThatRunsIt()
{
    const std::wstring config = document(L"config sleep.json", "sleep\n");
    void *watched = nullptr;
    {
        CoreProcess core;
        core.start(wintest::childProgram(), config, coreFolder());
        watched = openForWaiting(core.processId());
    }
    if (!CHECK(watched != nullptr))
        return;
    CHECK(wintest::waitForExit(watched, 5000).has_value());
    TerminateProcess(watched, 1); // only when the check above failed
    CloseHandle(watched);
}

// A client that dies without any clean-up (a crash, a kill from the task manager) takes its
// core along: the job object it sits in ends it when the last handle closes.
void coreDoesNotOutliveACrashedClient()
{
    const std::wstring pidFile = coreFolder() + L"\\core pid.bin";
    DeleteFileW(pidFile.c_str());
    const std::wstring eventName = L"corvana-test-client-" + std::to_wstring(GetCurrentProcessId());
    wintest::Event ready(eventName);
    const std::wstring self = wintest::programFolder() + L"\\windows_layer_tests.exe";
    auto client = wintest::startProcess(self,
        corvana::win::joinCommandLine({self, L"--run-core-and-wait", wintest::childProgram(),
            document(L"config sleep.json", "sleep\n"), pidFile, eventName}));
    if (!CHECK(client.has_value()))
        return;
    HANDLE waits[2] = {ready.handle, client->process};
    CHECK_EQ(WaitForMultipleObjects(2, waits, FALSE, 20000), DWORD(WAIT_OBJECT_0));
    const std::vector<std::wstring> written = wintest::readTextList(pidFile);
    if (!CHECK_EQ(written.size(), std::size_t(1))) {
        wintest::endAndClose(*client);
        return;
    }
    void *core = openForWaiting(std::wcstoul(written[0].c_str(), nullptr, 10));
    if (!CHECK(core != nullptr)) {
        wintest::endAndClose(*client);
        return;
    }
    CHECK(!wintest::hasEnded(core));
    TerminateProcess(client->process, 9);
    CHECK_EQ(wintest::waitForExit(client->process, 5000), std::optional<unsigned long>(9));
    CHECK(wintest::waitForExit(core, 5000).has_value());
    TerminateProcess(core, 1); // only when the check above failed
    CloseHandle(core);
    wintest::endAndClose(*client);
}

void startFailuresCarryTheirCodes()
{
    const std::wstring config = document(L"config exit.json", "exit 0\n");
    const std::wstring text = document(L"not a program.exe", "echo this is no program\n");
    struct Failure
    {
        std::wstring binary;
        const char *code;
    };
    const Failure table[] = {
        {coreFolder() + L"\\missing\\sing-box.exe", "BINARY_NOT_FOUND"},
        {text, "START_FAILED"},
    };
    for (const Failure &c : table) {
        const wintest::Row row(c.binary);
        CoreProcess core;
        std::string code = "(none)";
        try {
            core.start(c.binary, config, coreFolder());
        } catch (const Win32Failure &failure) {
            code = failure.code();
        }
        CHECK_EQ(code, std::string(c.code));
        CHECK(!core.isRunning());
    }
}

void runnableExecutablesAreRecognised()
{
    const std::wstring empty = document(L"empty.exe", "");
    const std::wstring text = document(L"text.exe", "echo this is no program\n");
    struct Runnable
    {
        std::wstring path;
        bool runnable;
        bool exists;
    };
    const Runnable table[] = {
        {wintest::childProgram(), true, true},
        {text, false, true},
        {empty, false, true},
        {coreFolder(), false, true},
        {coreFolder() + L"\\missing.exe", false, false},
    };
    for (const Runnable &c : table) {
        const wintest::Row row(c.path);
        CHECK_EQ(corvana::win::isRunnableExecutable(c.path), c.runnable);
        CHECK_EQ(corvana::win::fileExists(c.path), c.exists);
    }
}

void fileDigestsAreSha256()
{
    struct Digest
    {
        const wchar_t *name;
        std::string content;
        const char *sha256;
    };
    const Digest table[] = {
        {L"abc.bin", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {L"empty.bin", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {L"long.bin", std::string(100000, 'a'), "6d1cf22d7cc09b085dfc25ee1a1f3ae0265804c607bc2074ad253bcc82fd81ee"},
    };
    for (const Digest &c : table) {
        const wintest::Row row(c.name);
        CHECK_EQ(corvana::win::fileSha256(document(c.name, c.content)), std::string(c.sha256));
    }
    CHECK_EQ(corvana::win::fileSha256(coreFolder() + L"\\missing.bin"), std::string());
}

unsigned long runHelper(const std::wstring &helper, const std::vector<std::wstring> &arguments)
{
    std::vector<std::wstring> line{helper};
    line.insert(line.end(), arguments.begin(), arguments.end());
    auto started = wintest::startProcess(helper, corvana::win::joinCommandLine(line));
    if (!CHECK(started.has_value()))
        return 1000;
    const std::optional<unsigned long> code = wintest::waitForExit(started->process, 30000);
    wintest::endAndClose(*started);
    CHECK(code.has_value());
    return code.value_or(1001);
}

const std::wstring kInstalledCore = L"C:\\ProgramData\\Corvana\\core\\sing-box.exe";

// The helper built with the digest of test_child.exe (the core it trusts), and one built with
// none, as a build that ships no core is.
void helperRefusesWhatItMustNotRun()
{
    const std::wstring trusting = wintest::programFolder() + L"\\core_helper.exe";
    const std::wstring trustingNone = wintest::programFolder() + L"\\core_helper_no_digest.exe";
    const std::wstring config = document(L"helper config.json", "exit 0\n");
    const std::wstring client = std::to_wstring(GetCurrentProcessId());
    // A program that is not the trusted core: the same stand-in with one byte more.
    const std::wstring other = coreFolder() + L"\\other core.exe";
    CHECK(wintest::copyFile(wintest::childProgram(), other));
    {
        HANDLE file = CreateFileW(other.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD written = 0;
        CHECK(file != INVALID_HANDLE_VALUE && WriteFile(file, "x", 1, &written, nullptr) && written == 1);
        CloseHandle(file);
    }
    CHECK(corvana::win::fileSha256(other) != corvana::win::fileSha256(wintest::childProgram()));

    struct Run
    {
        const wchar_t *what;
        std::wstring helper;
        std::vector<std::wstring> arguments;
        unsigned long exitCode;
    };
    // Refused before any folder is touched.
    const Run early[] = {
        {L"no arguments", trusting, {}, 5},
        {L"too few arguments", trusting, {L"run", wintest::childProgram(), config}, 5},
        {L"unknown command", trusting, {L"start", wintest::childProgram(), config, client}, 5},
        {L"a build that names no core", trustingNone, {L"run", wintest::childProgram(), config, client}, 3},
    };
    for (const Run &c : early) {
        const wintest::Row row(c.what);
        CHECK_EQ(runHelper(c.helper, c.arguments), c.exitCode);
    }

    // Past its arguments the helper makes its folders administrator-only and refuses them when
    // they are not. Where the system keeps no such access list (Wine, or a helper that is not
    // elevated) every run stops there, with 4; the digest is taken of the copy inside those
    // folders, so a differing core is then refused before its digest is ever taken.
    const Run late[] = {
        {L"a core of another digest", trusting, {L"run", other, config, client}, 3},
        {L"a core that does not exist", trusting, {L"run", coreFolder() + L"\\missing.exe", config, client}, 5},
    };
    for (const Run &c : late) {
        const wintest::Row row(c.what);
        const unsigned long code = runHelper(c.helper, c.arguments);
        const bool protectable = corvana::win::isAdminOnlyWritable(L"C:\\ProgramData\\Corvana");
        CHECK_EQ(code, protectable ? c.exitCode : 4UL);
        // Refused: nothing of the refused program is left where the elevated core runs from.
        CHECK(!corvana::win::fileExists(kInstalledCore + L".new"));
        CHECK(!corvana::win::fileExists(kInstalledCore));
    }
    if (!corvana::win::isAdminOnlyWritable(L"C:\\ProgramData\\Corvana")) {
        // The folder the helper made is the user's here, with the user allowed to change it.
        CHECK(corvana::win::fileExists(L"C:\\ProgramData\\Corvana"));
        wintest::notShown(L"administrator-only folders (their owner and access list are not kept), so the refusal"
                          L" of a core of another digest, the elevated run itself and the removal of its document"
                          L" (the helper stops at its folder check with 4, as shown)");
    }
}

std::string fileText(const std::wstring &path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document check the elevated helper runs on its own copy of the document, as built for
// Windows: paths joined by backslashes under the runtime folder, and what it refuses left
// untouched. Wine stops the helper itself at its folder check (no access lists), so the check
// is shown here on its own.
void helperChecksTheDocument()
{
    // The runtime folder as a JSON text holds it: each backslash escaped.
    const std::string runtime = "C:\\\\ProgramData\\\\Corvana\\\\runtime";
    struct Case
    {
        const wchar_t *name;
        std::string document;
        const char *reason; // empty: accepted
    };
    const Case table[] = {
        {L"own cache file",
            "{\"experimental\":{\"cache_file\":{\"enabled\":true,\"path\":\"" + runtime + "\\\\cache.db\"}}}", ""},
        {L"cache file elsewhere",
            "{\"experimental\":{\"cache_file\":{\"enabled\":true,\"path\":\"C:\\\\Windows\\\\cache.db\"}}}",
            "experimental.cache_file.path: \"C:\\Windows\\cache.db\" is not one of the core's files in "
            "C:\\ProgramData\\Corvana\\runtime"},
        {L"log file", "{\"log\":{\"level\":\"warn\",\"output\":\"C:\\\\x.log\"}}",
            "log.output: a log file is not allowed"},
        {L"served folder", "{\"experimental\":{\"clash_api\":{\"external_ui\":\"C:\\\\\"}}}",
            "experimental.clash_api.external_ui: serving or downloading a user interface is not allowed"},
        {L"unknown member", "{\"endpoints\":[]}", "endpoints: unknown member"},
    };
    for (const Case &c : table) {
        const wintest::Row row(c.name);
        const std::wstring path = document(std::wstring(L"guard-") + c.name + L".json", c.document);
        const corvana::guard::GuardVerdict verdict
            = corvana::guard::guardCoreDocumentFile(path, "C:\\ProgramData\\Corvana\\runtime", '\\');
        CHECK_EQ(verdict.accepted, std::string(c.reason).empty());
        CHECK_EQ(verdict.reason, std::string(c.reason));
        if (!verdict.accepted)
            CHECK_EQ(fileText(path), c.document);
    }
}

void helperPaths()
{
    CHECK_EQ(corvana::win::protectedCoreDirectory(), std::wstring(L"C:\\ProgramData\\Corvana\\core"));
    CHECK_EQ(corvana::win::protectedRuntimeDirectory(), std::wstring(L"C:\\ProgramData\\Corvana\\runtime"));
}

const wintest::Register cases{
    {"core: starts and reports its exit", coreStartsAndReportsItsExit},
    {"core: stops within its grace period", coreStopsWithinItsGracePeriod},
    {"core: ends with the object that runs it", coreEndsWithTheObjectThatRunsIt},
    {"core: does not outlive a crashed client", coreDoesNotOutliveACrashedClient},
    {"core: start failures carry their codes", startFailuresCarryTheirCodes},
    {"core: runnable executables are recognised", runnableExecutablesAreRecognised},
    {"helper: file digests are SHA-256", fileDigestsAreSha256},
    {"helper: protected folders under ProgramData", helperPaths},
    {"helper: checks the document against what the client writes", helperChecksTheDocument},
    {"helper: refuses what it must not run, with its exit codes", helperRefusesWhatItMustNotRun},
};

} // namespace

// The body of the crashed client above: starts a core, says so, and waits to be killed.
int runCoreAndWait(
    const std::wstring &binary, const std::wstring &config, const std::wstring &pidFile, const std::wstring &eventName)
{
    CoreProcess core;
    try {
        core.start(binary, config, L"");
    } catch (const Win32Failure &) {
        return 3;
    }
    const std::wstring pid = std::to_wstring(core.processId()) + L'\0';
    HANDLE file = CreateFileW(pidFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, pid.data(), DWORD(pid.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
    if (!event)
        return 4;
    SetEvent(event);
    CloseHandle(event);
    Sleep(INFINITE);
    return 0;
}
