#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The build configuration table as compiled into the program (see cmake/BuildConfig.cmake).
namespace corvana::generated {

extern const std::array<std::uint8_t, 16> kObfuscationKey;

// Key/value pairs in the order of the table file; protected values still obfuscated.
const std::vector<std::pair<const char8_t *, const char8_t *>> &storedTable();

} // namespace corvana::generated
