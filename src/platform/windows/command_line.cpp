/*
 * Converts between argument lists, icon locations and the text Windows keeps them in. Joining runs
 * each argument through the quoting rules and puts a space between them; parsing trims the text,
 * splits off an optional index and yields no value for text it cannot accept. The functions share
 * no state.
 */
#include "platform/windows/command_line.h"

#include <cwctype>

namespace corvana::win {

namespace {

std::wstring trim(const std::wstring &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// At most nine digits are accepted, so the largest value, 999999999, fits an int. A lone "-" or
// any other character gives no value.
std::optional<int> parseIndex(const std::wstring &text)
{
    const std::wstring digits = trim(text);
    if (digits.empty())
        return std::nullopt;
    std::size_t i = digits[0] == L'-' ? 1 : 0;
    if (i == digits.size() || digits.size() - i > 9)
        return std::nullopt;
    int value = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] < L'0' || digits[i] > L'9')
            return std::nullopt;
        value = value * 10 + int(digits[i] - L'0');
    }
    return digits[0] == L'-' ? -value : value;
}

} // namespace

std::wstring quoteArgument(const std::wstring &argument)
{
    // Backslashes alone need no quoting, while an empty argument does, or it would vanish from the
    // line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        if (c == L'"') {
            // Doubling keeps the backslashes literal and the extra one escapes the quote: one
            // backslash before a quote becomes three.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // The closing quote is preceded by these, so they are doubled as well.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring joinCommandLine(const std::vector<std::wstring> &arguments)
{
    std::wstring line;
    for (const std::wstring &argument : arguments) {
        // A quoted argument is never empty, so the line is empty only before the first one.
        if (!line.empty())
            line += L' ';
        line += quoteArgument(argument);
    }
    return line;
}

std::optional<IconLocation> parseIconLocation(const std::wstring &value)
{
    const std::wstring text = trim(value);
    if (text.empty())
        return std::nullopt;
    IconLocation location;
    if (text[0] == L'"') {
        const std::size_t close = text.find(L'"', 1);
        if (close == std::wstring::npos)
            return std::nullopt;
        location.path = trim(text.substr(1, close - 1));
        std::wstring rest = trim(text.substr(close + 1));
        // After a closing quote only a comma and a valid index may follow; anything else rejects
        // the whole value.
        if (!rest.empty()) {
            if (rest[0] != L',')
                return std::nullopt;
            const auto index = parseIndex(rest.substr(1));
            if (!index)
                return std::nullopt;
            location.index = *index;
        }
    } else {
        location.path = text;
        const std::size_t comma = text.rfind(L',');
        if (comma != std::wstring::npos) {
            // An unquoted path may itself contain commas: "C:\a,b\c.ico" has no number after its
            // last comma and stays whole, while "C:\a.exe,-3" splits into the path and -3.
            if (const auto index = parseIndex(text.substr(comma + 1))) {
                location.path = trim(text.substr(0, comma));
                location.index = *index;
            }
        }
    }
    if (location.path.empty())
        return std::nullopt;
    return location;
}

} // namespace corvana::win
