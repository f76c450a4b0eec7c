#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The lenient readers of base/json_read.h under another namespace name, for sources that call
// nlohmann's value type `json` themselves (that alias and the namespace corvana::json cannot
// both be seen from namespace corvana). Each function is the corvana::json one.
namespace corvana::record_read {

using Value = nlohmann::ordered_json;

const Value *member(const Value &object, std::string_view key) noexcept;
const Value *firstOf(const Value &object, std::initializer_list<const char *> keys) noexcept;
Value valueOr(const Value &object, std::initializer_list<const char *> keys, Value fallback);
std::string textOf(const Value *value, std::string_view fallback = {});
std::string_view textView(const Value *value, std::string &storage);
bool isTrue(const Value *value) noexcept;
std::optional<long long> parseInt(std::string_view text) noexcept;

} // namespace corvana::record_read
