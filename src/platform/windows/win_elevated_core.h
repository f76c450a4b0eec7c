#pragma once

// Win32 only, no Qt: the privileged side of TUN mode on Windows. An elevated core runs only
// from %ProgramData%\Corvana\core, a folder only administrators can change, after its
// SHA-256 matched the digest the build recorded; it works in %ProgramData%\Corvana\runtime,
// which only administrators can read. corvana-core-helper.exe, installed beside the client
// under Program Files, does this elevated (runElevatedCoreHelper).

#include <string>
#include <vector>

namespace corvana::win {

// %ProgramData%\Corvana\core and %ProgramData%\Corvana\runtime.
std::wstring protectedCoreDirectory();
std::wstring protectedRuntimeDirectory();

// Whether only administrators, SYSTEM or TrustedInstaller can change path: one of them owns
// it and no entry of its access list lets anyone else write, delete or re-permission it.
bool isAdminOnlyWritable(const std::wstring &path);
// isAdminOnlyWritable for path and the folders above it up to (not including) the drive or
// %ProgramData% itself.
bool isAdminOnlyChain(const std::wstring &path);

// Lower-case hexadecimal SHA-256 of a file's bytes; empty when it cannot be read.
std::string fileSha256(const std::wstring &path);

struct ElevatedLaunch
{
    std::wstring core;
    std::wstring workDir;
    std::wstring config;
};

// Run elevated. Creates the two folders with administrator-only access, copies source into
// the core folder when the core there is missing or differs and source's copy has the
// expected digest, and copies the document (the first of files, as "config.json") and the
// other files (by their names) into the runtime folder. Throws Win32Failure:
// "CORE_UNTRUSTED" for a core of another digest, "CORE_LOCATION_UNSAFE" for a folder others
// can change.
ElevatedLaunch prepareElevatedCore(
    const std::wstring &source, const std::string &expectedSha256, const std::vector<std::wstring> &files);

// The helper's whole work: arguments "run SOURCE DOCUMENT CLIENT_PID [FILE...]". Prepares the
// core, runs it in a job that ends it with the helper, and ends it when the client process
// ends. Returns the core's exit code, or 3 (untrusted core), 4 (unsafe folder), 5 (bad
// arguments) when it never started.
int runElevatedCoreHelper(const std::vector<std::wstring> &arguments, const std::string &expectedSha256);

} // namespace corvana::win
