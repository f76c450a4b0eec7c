#pragma once

// Plain Win32, no Qt: compiled on Windows and syntax-checked by the Linux build with mingw-w64.

#include <cstdint>
#include <string>
#include <vector>

namespace corvana::win {

// Ids of the running processes whose image is the file at `path` (compared without case),
// this process excluded. The process API replaces "wmic", which current Windows no longer
// ships.
std::vector<std::uint32_t> processesWithImage(const std::wstring &path);

// Forcibly ends a process, like "taskkill /F /PID"; false when it could not be opened or
// ended (another user's process without elevation).
bool terminateProcessById(std::uint32_t pid);

} // namespace corvana::win
