/*
 * Runs registered test cases and reports their results on standard output as UTF-8. Register
 * objects add cases to one shared table, and runCases runs those whose names were asked for, or
 * the whole table when no names are given. A failed check doesn't stop its case: fail prints a
 * line and raises a counter, which runCases compares before and after the case. Live Row objects
 * supply the bracketed labels on failure lines.
 */
#include "check.h"

#include <windows.h>

#include <cstdio>

namespace wintest {

namespace {

int g_failedChecks = 0;
int g_notShown = 0;
std::vector<std::wstring> g_rows;

// Maps each byte to one character, so UTF-8 sequences aren't decoded. The unsigned cast keeps byte
// 0xE9 as U+00E9 instead of sign-extending it to 0xFFE9.
std::wstring widen(const char *text)
{
    std::wstring out;
    for (; *text; ++text)
        out += wchar_t(static_cast<unsigned char>(*text));
    return out;
}

// Wine's console and a pipe both take UTF-8 bytes; wide output through the C runtime would
// lose every non-ASCII character.
void print(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

} // namespace

std::vector<Case> &cases()
{
    // Built on first call, so registration during static initialization works whatever the order
    // of the source files.
    static std::vector<Case> table;
    return table;
}

Register::Register(std::initializer_list<Case> list)
{
    cases().insert(cases().end(), list.begin(), list.end());
}

Row::Row(std::wstring name)
{
    g_rows.push_back(std::move(name));
}

// Pops the newest label, so rows must end in reverse order of creation, as nested scopes do.
// Unwinding also runs this, before runCases reports an escaped exception.
Row::~Row()
{
    g_rows.pop_back();
}

void fail(const char *file, int line, const std::wstring &what)
{
    ++g_failedChecks;
    std::string name = file;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    std::wstring row;
    for (const std::wstring &entry : g_rows)
        row += L"[" + entry + L"] ";
    print(L"    FAIL " + widen(name.c_str()) + L":" + std::to_wstring(line) + L": " + row + what + L"\n");
}

void notShown(const std::wstring &what)
{
    ++g_notShown;
    print(L"    NOT SHOWN on this system: " + what + L"\n");
}

std::wstring show(const std::wstring &value)
{
    return L"\"" + value + L"\"";
}

std::wstring show(const std::string &value)
{
    return L"\"" + widen(value.c_str()) + L"\"";
}

std::wstring show(const wchar_t *value)
{
    return show(std::wstring(value ? value : L"(null)"));
}

std::wstring show(long long value)
{
    return std::to_wstring(value);
}

std::wstring show(unsigned long long value)
{
    return std::to_wstring(value);
}

std::wstring show(bool value)
{
    return value ? L"true" : L"false";
}

int runCases(const std::vector<std::string> &names)
{
    int passed = 0;
    int failed = 0;
    for (const Case &c : cases()) {
        bool wanted = names.empty();
        for (const std::string &name : names)
            wanted = wanted || name == c.name;
        if (!wanted)
            continue;
        print(L"  " + widen(c.name) + L"\n");
        // Several failures in one case still count as one failed case.
        const int before = g_failedChecks;
        try {
            c.run();
        } catch (const std::exception &error) {
            fail(__FILE__, __LINE__, L"unexpected exception: " + widen(error.what()));
        } catch (...) {
            fail(__FILE__, __LINE__, L"unexpected exception");
        }
        if (g_failedChecks == before)
            ++passed;
        else
            ++failed;
    }
    print(std::to_wstring(passed) + L" passed, " + std::to_wstring(failed) + L" failed");
    if (g_notShown)
        print(L" (" + std::to_wstring(g_notShown) + L" behaviours not shown on this system, named above)");
    print(L"\n");
    // Names that match nothing give 2, so a mistyped name can't look like success.
    if (passed + failed == 0) {
        print(L"no case ran\n");
        return 2;
    }
    return failed ? 1 : 0;
}

} // namespace wintest
