/*
 * Forwards each function to the reader of the same name in base/json_read.h and adds no logic of
 * its own. A change in how values are read therefore belongs there, while a changed signature has
 * to be followed here and in the header.
 */
#include "services/singbox/record_read.h"

#include "base/json_read.h"

namespace corvana::record_read {

const Value *member(const Value &object, std::string_view key) noexcept
{
    return json::member(object, key);
}

const Value *firstOf(const Value &object, std::initializer_list<const char *> keys) noexcept
{
    return json::firstOf(object, keys);
}

Value valueOr(const Value &object, std::initializer_list<const char *> keys, Value fallback)
{
    return json::valueOr(object, keys, std::move(fallback));
}

std::string textOf(const Value *value, std::string_view fallback)
{
    return json::textOf(value, fallback);
}

std::string_view textView(const Value *value, std::string &storage)
{
    return json::textView(value, storage);
}

bool isTrue(const Value *value) noexcept
{
    return json::isTrue(value);
}

std::optional<long long> parseInt(std::string_view text) noexcept
{
    return json::parseInt(text);
}

} // namespace corvana::record_read
