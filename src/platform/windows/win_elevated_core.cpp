#include "platform/windows/win_elevated_core.h"

#include "platform/core_document_guard.h"

#include "platform/windows/command_line.h"
#include "platform/windows/win_core_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

namespace corvana::win {

namespace {

// Owner Administrators; the list does not inherit from ProgramData, whose default lets every
// user create and own folders. Users may read and run the core; the runtime folder, which
// holds the document with the users' credentials, admits administrators alone.
constexpr wchar_t kCoreFolderSddl[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// OICI hands the entries on to files and subfolders, so what copyInto() creates there gets them
// without a further call.
constexpr wchar_t kRuntimeFolderSddl[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr wchar_t kCoreName[] = L"sing-box.exe";

// One of these rights is enough to alter or replace a file or folder. The mask 0x1200a9 given to
// users above shares no bit with them, so that entry passes isAdminOnlyWritable().
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES
    | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::wstring programData()
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path)) && path)
        result = path;
    // The shell wants this buffer freed even when the call failed; a null pointer is accepted.
    CoTaskMemFree(path);
    if (result.empty())
        throw Win32Failure("CORE_LOCATION_UNSAFE", L"Cannot locate the ProgramData folder", GetLastError());
    return result;
}

bool isTrustedSid(PSID sid)
{
    // The comparisons below need a valid SID, so a null or malformed one is refused first.
    if (!sid || !IsValidSid(sid))
        return false;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    PSID installer = nullptr;
    bool trusted = false;
    // This account is compared through its text form; if the conversion fails, the answer stays
    // false.
    if (ConvertStringSidToSidW(kTrustedInstallerSid, &installer)) {
        trusted = EqualSid(sid, installer) != FALSE;
        LocalFree(installer);
    }
    return trusted;
}

// Works on the text alone: C:\a\b gives C:\a, and a path without a separator gives an empty
// string, which ends the walk in isAdminOnlyChain().
std::wstring parentOf(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Creates one folder level, so the parent must exist already. The access list is part of the
// creation, which leaves no moment with the default list. An existing folder does not get its list
// rewritten; it only has to pass the checks below.
void ensurePrivateFolder(const std::wstring &path, const wchar_t *sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        throw Win32Failure("CORE_LOCATION_UNSAFE", L"Cannot build the folder's access list", GetLastError());
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    const BOOL created = CreateDirectoryW(path.c_str(), &attributes);
    // Read before LocalFree, which can change the last error.
    const DWORD error = created ? ERROR_SUCCESS : GetLastError();
    LocalFree(descriptor);
    if (!created && error != ERROR_ALREADY_EXISTS)
        throw Win32Failure("CORE_LOCATION_UNSAFE", L"Cannot create " + path + L": " + errorText(error), error);
    // A folder someone else made first (any user may create folders in ProgramData) is theirs
    // to change: refuse it rather than run anything from it.
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
        throw Win32Failure("CORE_LOCATION_UNSAFE", path + L" is a link; refusing to use it", 0);
    if (!isAdminOnlyWritable(path))
        throw Win32Failure("CORE_LOCATION_UNSAFE", path + L" can be changed without administrator rights", 0);
}

void copyInto(const std::wstring &source, const std::wstring &target)
{
    // The target inherits the folder's access list; the source's own is not copied.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        throw Win32Failure("START_FAILED", L"Cannot copy " + source + L": " + errorText(error), error);
    }
}

std::wstring baseName(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

std::wstring protectedCoreDirectory()
{
    return programData() + L"\\Corvana\\core";
}

std::wstring protectedRuntimeDirectory()
{
    return programData() + L"\\Corvana\\runtime";
}

// Reads the owner first, since an owner can rewrite the access list, and then each entry that
// applies to the object itself. If the information cannot be read, the answer is false, so doubt
// counts as writable by others.
bool isAdminOnlyWritable(const std::wstring &path)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into descriptor, so it may be freed only after the loop.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &owner, nullptr, &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    // No list at all grants everyone everything.
    bool safe = isTrustedSid(owner) && dacl != nullptr;
    for (DWORD i = 0; safe && i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            safe = false;
            break;
        }
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        // Such an entry is only passed on to children and grants nothing on this object.
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        // A deny entry only takes rights away, so it cannot open the path to anyone.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // Object and callback entries have no place on these files; read them as unsafe.
            safe = false;
            break;
        }
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        // The SID is stored inside the entry and begins at SidStart, so the address of that field
        // is the SID. Read-only entries for other accounts are fine.
        if ((allowed->Mask & kChangeRights) && !isTrustedSid(reinterpret_cast<PSID>(&allowed->SidStart)))
            safe = false;
    }
    LocalFree(descriptor);
    return safe;
}

// Climbs from path to its parents and stops at the first one that others can change. For
// C:\Tools\x it checks C:\Tools\x and C:\Tools, then ends at C:, which has at most three
// characters.
bool isAdminOnlyChain(const std::wstring &path)
{
    std::wstring stop;
    // Without the ProgramData path, stop remains empty and only the drive ends the walk.
    try {
        stop = programData();
    } catch (const Win32Failure &) {
    }
    std::wstring current = path;
    while (!current.empty()) {
        // Windows paths ignore case, hence the comparison without it.
        if (_wcsicmp(current.c_str(), stop.c_str()) == 0 || current.size() <= 3)
            return true;
        if (!isAdminOnlyWritable(current))
            return false;
        current = parentOf(current);
    }
    return true;
}

std::string fileSha256(const std::wstring &path)
{
    // Sharing for reading only: while the file is being hashed, no one can open it for writing or
    // deletion.
    HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string hex;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0
        && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        // Hashed in pieces of 64 KiB, so a large core is not held in memory as a whole.
        std::vector<unsigned char> buffer(1 << 16);
        DWORD read = 0;
        bool ok = true;
        while (ok && ReadFile(file, buffer.data(), DWORD(buffer.size()), &read, nullptr) && read > 0)
            ok = BCryptHashData(hash, buffer.data(), read, 0) == 0;
        unsigned char digest[32] = {};
        if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
            char text[65] = {};
            // Each byte writes two digits and a terminator that the next one overwrites: 0x0a
            // becomes "0a", and byte 31 fills positions 62 to 64 of the 65. The digits are lower
            // case and callers compare exactly, so the expected digest must be lower case too.
            for (int i = 0; i < 32; ++i)
                std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
            hex.assign(text, 64);
        }
    }
    if (hash)
        BCryptDestroyHash(hash);
    if (algorithm)
        BCryptCloseAlgorithmProvider(algorithm, 0);
    CloseHandle(file);
    return hex;
}

ElevatedLaunch prepareElevatedCore(
    const std::wstring &source, const std::string &expectedSha256, const std::vector<std::wstring> &files)
{
    if (expectedSha256.empty())
        throw Win32Failure("CORE_UNTRUSTED", L"This build names no core that may run with administrator rights", 0);
    if (files.empty())
        throw Win32Failure("START_FAILED", L"No configuration to run the core on", 0);
    const std::wstring base = parentOf(protectedCoreDirectory());
    ensurePrivateFolder(base, kCoreFolderSddl);
    ensurePrivateFolder(protectedCoreDirectory(), kCoreFolderSddl);
    ensurePrivateFolder(protectedRuntimeDirectory(), kRuntimeFolderSddl);

    ElevatedLaunch launch;
    launch.core = protectedCoreDirectory() + L"\\" + kCoreName;
    launch.workDir = protectedRuntimeDirectory();
    launch.config = launch.workDir + L"\\config.json";

    if (fileSha256(launch.core) != expectedSha256) {
        // The digest is taken of the copy, which no one else can change, not of the source.
        const std::wstring staged = launch.core + L".new";
        DeleteFileW(staged.c_str());
        copyInto(source, staged);
        if (fileSha256(staged) != expectedSha256) {
            DeleteFileW(staged.c_str());
            throw Win32Failure(
                "CORE_UNTRUSTED", source + L" is not the core this client was built with; refusing to run it", 0);
        }
        if (!MoveFileExW(staged.c_str(), launch.core.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            DeleteFileW(staged.c_str());
            throw Win32Failure("START_FAILED", L"Cannot install the core: " + errorText(error), error);
        }
    }
    if (!isAdminOnlyWritable(launch.core))
        throw Win32Failure("CORE_LOCATION_UNSAFE", launch.core + L" can be changed without administrator rights", 0);

    copyInto(files.front(), launch.config);
    // Checked as the copy only administrators can change, so nothing swaps it afterwards.
    const std::u8string workDir = std::filesystem::path(launch.workDir).u8string();
    const guard::GuardVerdict verdict = guard::guardCoreDocumentFile(
        launch.config, std::string_view(reinterpret_cast<const char *>(workDir.data()), workDir.size()), '\\');
    if (!verdict.accepted) {
        DeleteFileW(launch.config.c_str());
        throw Win32Failure(
            "DOCUMENT_REFUSED", L"refusing the core document: " + std::filesystem::path(verdict.reason).wstring(), 0);
    }
    for (std::size_t i = 1; i < files.size(); ++i) {
        const std::wstring name = baseName(files[i]);
        if (name == L"geoip-cn.srs" || name == L"geosite-cn.srs")
            copyInto(files[i], launch.workDir + L"\\" + name);
    }
    return launch;
}

int runElevatedCoreHelper(const std::vector<std::wstring> &arguments, const std::string &expectedSha256)
{
    // With "run", a core, a document, 4321 and geoip-cn.srs, the client is process 4321 and files
    // becomes the document followed by geoip-cn.srs. The extra files may be absent, so four
    // arguments are enough.
    if (arguments.size() < 4 || arguments[0] != L"run")
        return 5;
    const DWORD clientPid = DWORD(std::wcstoul(arguments[3].c_str(), nullptr, 10));
    // The document has to be first, as prepareElevatedCore() takes the front entry as the
    // configuration.
    std::vector<std::wstring> files{arguments[2]};
    files.insert(files.end(), arguments.begin() + 4, arguments.end());

    ElevatedLaunch launch;
    try {
        launch = prepareElevatedCore(arguments[1], expectedSha256, files);
    } catch (const Win32Failure &failure) {
        std::fwprintf(stderr, L"corvana-core-helper: %ls\n", failure.message().c_str());
        if (failure.code() == "CORE_UNTRUSTED")
            return 3;
        return failure.code() == "CORE_LOCATION_UNSAFE" ? 4 : 5;
    }

    // The client ends; so does the core. The helper ends (killed by the client's elevated
    // taskkill); the job takes the core with it.
    HANDLE client = OpenProcess(SYNCHRONIZE, FALSE, clientPid);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // Without a handle to the client its end would go unnoticed, so the core is not started; a
    // client that has already gone usually ends here as well.
    if (!client || !job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        if (client)
            CloseHandle(client);
        if (job)
            CloseHandle(job);
        return 5;
    }
    std::wstring commandLine = joinCommandLine({launch.core, L"run", L"-c", launch.config});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(launch.core.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
            CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, launch.workDir.c_str(), &startup,
            &info)) {
        CloseHandle(client);
        CloseHandle(job);
        return 5;
    }
    AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    // The core stands first on purpose: when both have ended, the lowest index is reported and the
    // core's own exit code is returned.
    HANDLE waits[2] = {info.hProcess, client};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // Stays 1 when the client ends first.
    DWORD code = 1;
    if (which == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        TerminateJobObject(job, 1);
        // Gives the core up to five seconds to be gone before its configuration is deleted.
        WaitForSingleObject(info.hProcess, 5000);
    }
    // The document holds the users' credentials; the core has read it long ago.
    DeleteFileW(launch.config.c_str());
    CloseHandle(info.hProcess);
    CloseHandle(client);
    CloseHandle(job);
    return int(code);
}

} // namespace corvana::win
