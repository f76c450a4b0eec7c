/*
 * Reads JSON that arrived from outside in two stages. parse() checks size and nesting before it
 * builds the tree and reports refusals as InputError, which tryParse() turns into no value. The
 * readers then take the pointers that member(), firstOf() and nested() return, with null for an
 * absent member, so lookups and conversions chain without checks in between. Pointers and views
 * handed back can point into the caller's document, so that must outlive them unchanged.
 */
#include "base/json_read.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvana::json {

namespace {

bool isAsciiBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text of a number without surrounding blanks; blanks outside ASCII as QString::trimmed()
// knows them, so every reader trims alike. The view may point into storage.
std::string_view trimmedNumberText(std::string_view text, std::string &storage)
{
    // Only text with bytes outside ASCII pays for the QString round trip; such a result points
    // into storage, which must outlive the view.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        storage = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
        text = storage;
    }
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool nestingWithin(std::string_view text, int maxDepth) noexcept
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // "[[1]]" with maxDepth 1 fails at the second bracket.
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            // Unbalanced closers make the parse fail anyway; never let them buy depth.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

Value parse(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (maxBytes != 0 && text.size() > maxBytes)
        throw InputError(
            "JSON body of " + std::to_string(text.size()) + " bytes is over the limit of " + std::to_string(maxBytes));
    if (!nestingWithin(text, maxDepth))
        throw InputError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    // With exceptions off, malformed text comes back as a discarded value, so no parser message,
    // which can quote the input, gets into InputError.
    Value value = Value::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        throw InputError("malformed JSON");
    return value;
}

Value parse(const QByteArray &text, std::size_t maxBytes, int maxDepth)
{
    return parse(std::string_view(text.constData(), std::size_t(text.size())), maxBytes, maxDepth);
}

std::optional<Value> tryParse(std::string_view text, std::size_t maxBytes, int maxDepth, std::string *reason) noexcept
{
    // Every exception has to stop here, running out of memory included, since the function is
    // noexcept. *reason is left untouched on success.
    try {
        return parse(text, maxBytes, maxDepth);
    } catch (const std::exception &error) {
        if (reason)
            *reason = error.what();
    } catch (...) {
        if (reason)
            *reason = "unreadable JSON";
    }
    return std::nullopt;
}

const Value *nested(const Value &object, std::initializer_list<std::string_view> path) noexcept
{
    const Value *current = &object;
    for (const std::string_view key : path) {
        current = member(*current, key);
        if (!current)
            return nullptr;
    }
    return current;
}

const Value *objectMember(const Value &object, std::initializer_list<const char *> keys) noexcept
{
    for (const char *key : keys) {
        // A key holding a text or list does not end the search; firstOf() would stop there.
        const Value *value = member(object, key);
        if (value && value->is_object())
            return value;
    }
    return nullptr;
}

std::string_view textView(const Value *value, std::string &storage, std::string_view fallback)
{
    if (!value || value->is_null())
        return fallback;
    if (value->is_string())
        return value->get_ref<const std::string &>();
    // Compact JSON text, such as true or [1,2]. The replace handler swaps invalid UTF-8 for a
    // replacement character, where the default would throw.
    storage = value->dump(-1, ' ', false, Value::error_handler_t::replace);
    return storage;
}

std::string textOf(const Value *value, std::string_view fallback)
{
    std::string storage;
    const std::string_view text = textView(value, storage, fallback);
    // storage is filled only for non-string values, whose dump is never empty, so it can be moved
    // out; otherwise text views the value or fallback and is copied.
    return storage.empty() ? std::string(text) : std::move(storage);
}

std::string firstText(const Value &object, std::initializer_list<const char *> keys, std::string_view fallback)
{
    return textOf(firstOf(object, keys), fallback);
}

bool textEquals(const Value *value, std::string_view expected)
{
    std::string storage;
    // The number 1.0 dumps as "1.0" and so does not match "1".
    return value && textView(value, storage) == expected;
}

Value textListOf(const Value &value)
{
    // 443 becomes ["443"], an empty list stays empty, and a null, alone or as an element, becomes
    // an empty text.
    Value list = Value::array();
    if (value.is_array()) {
        for (const Value &item : value)
            list.push_back(textOf(&item));
    } else {
        list.push_back(textOf(&value));
    }
    return list;
}

QString qtext(const Value *value, const QString &fallback)
{
    if (!value || value->is_null())
        return fallback;
    std::string storage;
    const std::string_view text = textView(value, storage);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<long long> parseInt(std::string_view text) noexcept
{
    std::string trimmedStorage;
    text = trimmedNumberText(text, trimmedStorage);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned long long magnitude = 0;
    const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so magnitude cannot overflow. For a positive number at
        // 922337203685477580 a next digit 7 passes, as (limit - 7) / 10 is that same value, while
        // 8 gives one less and is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The minimum is returned directly because its magnitude does not fit long long and could not
    // be negated.
    if (negative)
        return magnitude == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

std::optional<long long> integerOf(const Value *value) noexcept
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float()) {
        // Truncation is only defined inside the range of the integer type.
        const double number = value->get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The bound lies just inside 2^63, about 9.22e18.
        if (!(number > -9.2e18 && number < 9.2e18))
            return std::nullopt;
        return static_cast<long long>(number);
    }
    if (value->is_string())
        return parseInt(value->get_ref<const std::string &>());
    // Neither word parses, so a boolean has no value here; asInt() is the reader that gives 1 or
    // 0.
    if (value->is_boolean())
        return parseInt(value->get<bool>() ? "true" : "false");
    return std::nullopt;
}

std::optional<long long> asInt(const Value *value) noexcept
{
    if (value && value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // An unsigned number above the signed range would come back wrapped to a negative one.
    if (value && value->is_number_unsigned() && value->get<unsigned long long>() > 9223372036854775807ull)
        return std::nullopt;
    return integerOf(value);
}

std::optional<long long> wholeNumberOf(const Value *value) noexcept
{
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned() && value->get<unsigned long long>() > 9223372036854775807ull)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float()) {
        // The range first: converting a real outside it to an integer is undefined.
        const double number = value->get<double>();
        // 443.0 gives 443, 443.5 differs from its truncation and gives nothing, and NaN already
        // fails the range.
        if (!(number >= -9.2e18 && number <= 9.2e18) || number != std::trunc(number))
            return std::nullopt;
        return static_cast<long long>(number);
    }
    // Text must be an integer as written: "443" passes, "443.0" does not, unlike the JSON number.
    if (value->is_string())
        return parseInt(value->get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<double> numberOf(const Value *value) noexcept
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return parseNumber(value->get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<double> parseNumber(std::string_view text) noexcept
{
    std::string trimmedStorage;
    text = trimmedNumberText(text, trimmedStorage);
    // from_chars takes no leading "+", which people and panels do write.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double number = 0;
    // Parsing must consume the whole text, so "2.5x" is refused; from_chars also accepts "inf" and
    // "nan", which isfinite() rejects, and reports "1e999" as out of range. "+-1" keeps its plus
    // and fails here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

bool isTrueOrOne(const Value *value) noexcept
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_integer())
        return value->get<long long>() == 1;
    if (value->is_number_float())
        return value->get<double>() == 1.0;
    return false;
}

bool isTruthy(const Value *value) noexcept
{
    if (isTrueOrOne(value))
        return true;
    // Only this exact text counts; "true" and " 1" do not.
    return value && value->is_string() && value->get_ref<const std::string &>() == "1";
}

Value valueOr(const Value &object, std::initializer_list<const char *> keys, Value fallback)
{
    for (const char *key : keys) {
        if (const Value *value = member(object, key))
            return *value;
    }
    return fallback;
}

const Value *firstOf(const Value &object, std::initializer_list<const char *> keys) noexcept
{
    for (const char *key : keys) {
        // false, 0 and an empty text count as present and end the search.
        if (const Value *value = member(object, key))
            return value;
    }
    return nullptr;
}

const Value &objectOrEmpty(const Value &object, std::string_view key) noexcept
{
    // Static, so the returned reference stays valid when there is no object to point to.
    static const Value empty = Value::object();
    const Value *value = member(object, key);
    return value && value->is_object() ? *value : empty;
}

} // namespace corvana::json
