#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The one way into JSON that came from outside the client (panel answers, subscriptions, list
// files, DoH answers, node records, version documents, IP lookups), and the lenient readers
// every such record is read with. Panels disagree about types ("1" or 1 or true, numbers as
// text), so readers never rely on the exact JSON type of a value.
namespace corvana::json {

using Value = nlohmann::ordered_json;

// Deeper nesting than any panel, core or list file writes; a hostile document nested
// thousands deep would otherwise exhaust the stack in recursive code after the parse.
inline constexpr int kMaxDepth = 64;

// Outside JSON that cannot be taken: malformed, nested too deeply or larger than its kind
// allows. The text is a short English reason for the log, never the input itself.
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Whether no array or object in the text is nested deeper than maxDepth. Strings are
// skipped, so brackets inside them do not count. Linear, no allocation.
[[nodiscard]] bool nestingWithin(std::string_view text, int maxDepth = kMaxDepth) noexcept;

// Parses outside JSON; throws InputError when it is malformed, too deep or over maxBytes
// (0: no size limit beyond what the caller already enforced).
Value parse(std::string_view text, std::size_t maxBytes = 0, int maxDepth = kMaxDepth);
Value parse(const QByteArray &text, std::size_t maxBytes = 0, int maxDepth = kMaxDepth);
// The same without raising: no value when parse would throw; the reason goes to *reason.
std::optional<Value> tryParse(
    std::string_view text, std::size_t maxBytes = 0, int maxDepth = kMaxDepth, std::string *reason = nullptr) noexcept;

// ---- Lenient readers -----------------------------------------------------------------------

// The value of a member that is present and not null; null for anything else, also when
// object is not an object. Compares lengths before bytes: converters look members up a few
// dozen times per node.
inline const Value *member(const Value &object, std::string_view key) noexcept
{
    if (!object.is_object())
        return nullptr;
    for (const auto &[name, value] : object.get_ref<const Value::object_t &>()) {
        if (name.size() == key.size() && name.compare(0, name.size(), key) == 0)
            return value.is_null() ? nullptr : &value;
    }
    return nullptr;
}
inline const Value *member(const Value *object, std::string_view key) noexcept
{
    return object ? member(*object, key) : nullptr;
}
// A member reached through nested objects ("tls_settings", "server_name"); null when any
// step is missing, null or not an object.
const Value *nested(const Value &object, std::initializer_list<std::string_view> path) noexcept;
// The first of the keys whose value is a JSON object; null when none is.
const Value *objectMember(const Value &object, std::initializer_list<const char *> keys) noexcept;

// The text of a value: a string as it is, a number, boolean or structure as its JSON text,
// fallback when absent or null.
std::string textOf(const Value *value, std::string_view fallback = {});
inline std::string textOf(const Value &object, std::string_view key, std::string_view fallback = {})
{
    return textOf(member(object, key), fallback);
}
QString qtext(const Value *value, const QString &fallback = {});
inline QString qtext(const Value &object, std::string_view key, const QString &fallback = {})
{
    return qtext(member(object, key), fallback);
}
// A view of the text form without copying a string value; storage holds the JSON text of a
// non-string value.
std::string_view textView(const Value *value, std::string &storage, std::string_view fallback = {});
// The text of the first of the keys whose value is present and not null; fallback when none is.
std::string firstText(const Value &object, std::initializer_list<const char *> keys, std::string_view fallback = {});
// Whether a value is present and its text form is exactly expected ("1" matches 1 and "1").
bool textEquals(const Value *value, std::string_view expected);
inline bool textEquals(const Value &object, std::string_view key, std::string_view expected)
{
    return textEquals(member(object, key), expected);
}
// A value as a list of texts: a list element by element, anything else as a one-element list.
Value textListOf(const Value &value);

// A decimal integer with optional sign and surrounding blanks, nothing else.
std::optional<long long> parseInt(std::string_view text) noexcept;
// An integer from a number (truncated) or from the text of any other value (a numeric
// string such as "1024"); no value otherwise.
std::optional<long long> integerOf(const Value *value) noexcept;
// The lenient integer most panel records use: integerOf, and true / false as 1 / 0.
std::optional<long long> asInt(const Value *value) noexcept;
// An integer where a fraction would be a different value (ports, counts, sizes): an integer
// number, a real without a fractional part or a numeric string. No value for 443.5, for
// booleans, or for a number outside the signed 64-bit range.
std::optional<long long> wholeNumberOf(const Value *value) noexcept;
// A finite real number written as text (surrounding blanks allowed): "2.5", "-1", "1e3".
// No value for anything else, infinities and NaN included.
std::optional<double> parseNumber(std::string_view text) noexcept;

// A real number, or a string holding one ("12.50"); no value for anything else.
std::optional<double> numberOf(const Value *value) noexcept;

inline long long intOr(const Value &object, std::string_view key, long long fallback = 0) noexcept
{
    return integerOf(member(object, key)).value_or(fallback);
}

// The panels' spellings of "on": true, the number 1 or the text "1".
bool isTruthy(const Value *value) noexcept;
inline bool isTruthy(const Value &object, std::string_view key) noexcept
{
    return isTruthy(member(object, key));
}
// The stricter form some fields use: true or the number 1 only.
bool isTrueOrOne(const Value *value) noexcept;

// The member's value, or fallback when it is absent or null; the first key that has one wins.
Value valueOr(const Value &object, std::initializer_list<const char *> keys, Value fallback);

// Whether a value is a string with at least one character.
inline bool hasText(const Value *value) noexcept
{
    return value && value->is_string() && !value->get_ref<const std::string &>().empty();
}
// Whether a value is present and not the empty string: its text form has at least one
// character, so a number or a list counts where hasText would not.
inline bool presentAndNotEmpty(const Value *value) noexcept
{
    return value && !(value->is_string() && value->get_ref<const std::string &>().empty());
}

// Exactly the boolean true; neither 1 nor "true" (readers of records whose parsers already
// turned such texts into booleans).
inline bool isTrue(const Value *value) noexcept
{
    return value && value->is_boolean() && value->get<bool>();
}
// Exactly the boolean false: a switch that is on unless it was turned off in so many words.
inline bool isFalse(const Value *value) noexcept
{
    return value && value->is_boolean() && !value->get<bool>();
}

// The first of the keys whose value is present and not null; null when none is.
const Value *firstOf(const Value &object, std::initializer_list<const char *> keys) noexcept;
// The object under key, or an empty object when it is absent or not an object.
const Value &objectOrEmpty(const Value &object, std::string_view key) noexcept;
// The first element of a non-empty list; null for anything else.
inline const Value *firstElement(const Value *value) noexcept
{
    return value && value->is_array() && !value->empty() ? &value->front() : nullptr;
}

} // namespace corvana::json
