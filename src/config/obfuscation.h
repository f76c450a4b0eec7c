#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace corvana {

using ObfuscationKey = std::array<std::uint8_t, 16>;

// The key this build was configured with.
const ObfuscationKey &buildObfuscationKey();

// "~" + Base64 of the UTF-8 bytes XORed cyclically with the key.
QString obfuscate(const QString &plain, const ObfuscationKey &key = buildObfuscationKey());

// Inverse of obfuscate(); a value that is not "~"-prefixed, not Base64 or not UTF-8 after
// the XOR comes back exactly as given.
QString deobfuscate(const QString &value, const ObfuscationKey &key = buildObfuscationKey());

} // namespace corvana
