#pragma once

// A small check-and-report driver for the Win32 test program: no test framework is built for
// mingw-w64 here. A case is a named function; each check inside it that fails prints where
// and what, and the case counts as failed. A check that cannot be made on this system says so
// out loud (notShown), so nothing is skipped silently.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

struct Case
{
    const char *name;
    std::function<void()> run;
};

// Every test file adds its cases to this table through a Register object.
std::vector<Case> &cases();

struct Register
{
    Register(std::initializer_list<Case> list);
};

// Names the table row being checked in every failure reported while it lives.
struct Row
{
    explicit Row(std::wstring name);
    ~Row();
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
};

void fail(const char *file, int line, const std::wstring &what);
// Prints the reason a behaviour could not be shown on this system; counted in the summary.
void notShown(const std::wstring &what);

std::wstring show(const std::wstring &value);
std::wstring show(const std::string &value);
std::wstring show(const wchar_t *value);
std::wstring show(long long value);
std::wstring show(unsigned long long value);
std::wstring show(bool value);
template <typename T>
requires std::is_integral_v<T> std::wstring show(T value)
{
    if constexpr (std::is_same_v<T, bool>)
        return show(static_cast<bool>(value));
    else if constexpr (std::is_signed_v<T>)
        return show(static_cast<long long>(value));
    else
        return show(static_cast<unsigned long long>(value));
}
template <typename T> std::wstring show(const std::optional<T> &value)
{
    return value ? show(*value) : std::wstring(L"(nothing)");
}
template <typename T> std::wstring show(const std::vector<T> &values)
{
    std::wstring out = L"[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? L", " : L"") + show(values[i]);
    return out + L"]";
}

// Runs the named cases (all when names is empty); returns the process exit code.
int runCases(const std::vector<std::string> &names);

} // namespace wintest

// Both return whether the check held, so a case can stop where going on makes no sense.
#define CHECK(condition)                                                                                               \
    ((condition) ? true : (::wintest::fail(__FILE__, __LINE__, L"CHECK(" L## #condition L")"), false))
#define CHECK_EQ(actual, expected)                                                                                     \
    (((actual) == (expected))                                                                                          \
            ? true                                                                                                     \
            : (::wintest::fail(__FILE__, __LINE__,                                                                     \
                   L## #actual L" is " + ::wintest::show(actual) + L", expected " + ::wintest::show(expected)),        \
                false))
