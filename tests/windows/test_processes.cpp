// Command lines as Windows splits them, the process list by executable path, and the
// stray-core kill.

#include "check.h"
#include "support.h"

#include "platform/windows/command_line.h"
#include "platform/windows/process_list_win.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

namespace {

using Arguments = std::vector<std::wstring>;

Arguments splitByShell(const std::wstring &line)
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(line.c_str(), &count);
    Arguments out;
    if (!argv)
        return out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

// The first entry is the program: it cannot hold a quote, and Windows reads it by other rules.
const Arguments kLines[] = {
    {L"C:\\Program Files\\Corvana\\sing-box.exe", L"run", L"-c",
        L"C:\\Users\\Zoë\\AppData\\Local\\Corvana\\config.json"},
    {L"core.exe", L"say \"hi\"", L"a\\\\b", L"trailing\\", L"trailing space\\ \\", L""},
    {L"C:\\путь\\核心 测试\\core.exe", L"\\\"", L"\\\\\"", L"tab\there", L"C:\\путь\\核心 测试\\", L"😀 emoji"},
    {L"core.exe", L"a\\\\\\b", L"\"\"", L"end\\\\", L"\"quoted at both ends\"", L"x\\\"y"},
};

void quotingHasTheRuntimeForm()
{
    struct Quote
    {
        const wchar_t *argument;
        const wchar_t *quoted;
    };
    const Quote table[] = {
        {L"plain", L"plain"},
        {L"C:\\no\\spaces", L"C:\\no\\spaces"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
    };
    for (const Quote &q : table)
        CHECK_EQ(corvana::win::quoteArgument(q.argument), std::wstring(q.quoted));
}

void commandLinesSplitBackIdentically()
{
    for (const Arguments &arguments : kLines) {
        const std::wstring line = corvana::win::joinCommandLine(arguments);
        const wintest::Row row(line);
        CHECK_EQ(splitByShell(line), arguments);
    }
}

// The C runtime of the started program splits its command line itself, by rules close to the
// shell's but not the same; a core reads its arguments that way.
void childProgramReadsTheSameArguments()
{
    const std::wstring folder = wintest::scratchFolder() + L"\\Zoë's 核心 folder";
    CHECK(wintest::makeFolders(folder));
    const std::wstring program = folder + L"\\test child.exe";
    CHECK(wintest::copyFile(wintest::childProgram(), program));
    const std::wstring output = folder + L"\\arguments.bin";
    for (const Arguments &lineArguments : kLines) {
        Arguments arguments{program, L"echo-args", output};
        arguments.insert(arguments.end(), lineArguments.begin() + 1, lineArguments.end());
        const std::wstring line = corvana::win::joinCommandLine(arguments);
        const wintest::Row row(line);
        DeleteFileW(output.c_str());
        auto child = wintest::startProcess(program, line);
        if (!CHECK(child.has_value()))
            continue;
        CHECK_EQ(wintest::waitForExit(child->process, 20000), std::optional<unsigned long>(0));
        wintest::endAndClose(*child);
        CHECK_EQ(wintest::readTextList(output), Arguments(lineArguments.begin() + 1, lineArguments.end()));
    }
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

void strayCoresAreFoundByPathAndOnlyTheyEnd()
{
    // Two copies of one program in different folders: the same file name, one is the stray.
    const std::wstring strayFolder = wintest::scratchFolder() + L"\\Programs\\Corvana 核心";
    const std::wstring otherFolder = wintest::scratchFolder() + L"\\Other\\Corvana 核心";
    CHECK(wintest::makeFolders(strayFolder));
    CHECK(wintest::makeFolders(otherFolder));
    const std::wstring stray = strayFolder + L"\\sing-box.exe";
    const std::wstring other = otherFolder + L"\\sing-box.exe";
    CHECK(wintest::copyFile(wintest::childProgram(), stray));
    CHECK(wintest::copyFile(wintest::childProgram(), other));

    auto first = wintest::startProcess(stray, corvana::win::joinCommandLine({stray, L"sleep"}));
    auto second = wintest::startProcess(stray, corvana::win::joinCommandLine({stray, L"sleep"}));
    auto bystander = wintest::startProcess(other, corvana::win::joinCommandLine({other, L"sleep"}));
    if (!CHECK(first && second && bystander))
        return;
    const std::vector<std::uint32_t> expected = sorted({first->pid, second->pid});

    CHECK_EQ(sorted(corvana::win::processesWithImage(stray)), expected);
    // Windows paths differ in case only as spellings of one file.
    CHECK_EQ(sorted(corvana::win::processesWithImage(wintest::upper(stray))), expected);
    CHECK_EQ(corvana::win::processesWithImage(other), std::vector<std::uint32_t>{bystander->pid});
    CHECK_EQ(corvana::win::processesWithImage(strayFolder + L"\\missing.exe"), std::vector<std::uint32_t>{});
    // The test program itself is never its own stray.
    const std::wstring self = wintest::programFolder() + L"\\windows_layer_tests.exe";
    CHECK_EQ(corvana::win::processesWithImage(self), std::vector<std::uint32_t>{});

    // What the client does at start for its core's path.
    for (const std::uint32_t pid : corvana::win::processesWithImage(stray))
        CHECK(corvana::win::terminateProcessById(pid));
    CHECK(wintest::waitForExit(first->process, 5000).has_value());
    CHECK(wintest::waitForExit(second->process, 5000).has_value());
    CHECK(!wintest::hasEnded(bystander->process));
    CHECK_EQ(corvana::win::processesWithImage(stray), std::vector<std::uint32_t>{});
    CHECK_EQ(corvana::win::processesWithImage(other), std::vector<std::uint32_t>{bystander->pid});

    // An id that names no process.
    CHECK(!corvana::win::terminateProcessById(0xFFFFFFF0u));
    wintest::endAndClose(*first);
    wintest::endAndClose(*second);
    wintest::endAndClose(*bystander);
}

const wintest::Register cases{
    {"command line: arguments are quoted in the runtime's form", quotingHasTheRuntimeForm},
    {"command line: CommandLineToArgvW splits back what was joined", commandLinesSplitBackIdentically},
    {"command line: a started program's C runtime reads the same arguments", childProgramReadsTheSameArguments},
    {"process list: stray cores are found by path and only they end", strayCoresAreFoundByPathAndOnlyTheyEnd},
};

} // namespace
