/*
 * Starts, watches and ends one child process per CoreProcess, either directly inside a job object
 * or through the consent prompt. m_process owns the handle of the current process until release(),
 * and m_job lives from the constructor to the destructor. Both start methods check the file, stop
 * the earlier process and store the new handle only after the launch has succeeded. stop()
 * terminates, waits and then releases, with an elevated taskkill as its fallback. Failures to
 * start or stop are thrown as Win32Failure.
 */
#include "platform/windows/win_core_process.h"

#include "platform/windows/command_line.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <vector>

namespace corvana::win {

namespace {

HANDLE asHandle(void *handle)
{
    return static_cast<HANDLE>(handle);
}

std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    // The first call only measures and the second fills the buffer. The length is passed
    // explicitly, so no terminator is counted: L"é" gives 2 bytes. A failed measurement gives an
    // empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

Win32Failure startFailure(const std::wstring &binary, DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return Win32Failure("BINARY_NOT_FOUND", L"No such file or directory: " + binary, error);
    return Win32Failure("START_FAILED", errorText(error), error);
}

// Ends an elevated process this client may not terminate itself, through an elevated
// taskkill; the user is asked once more.
void killElevated(DWORD pid, unsigned long waitMs)
{
    const std::wstring parameters = joinCommandLine({L"/F", L"/T", L"/PID", std::to_wstring(pid)});
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOCLOSEPROCESS returns a process handle to wait on, which must be closed here;
    // SEE_MASK_NOASYNC makes the call finish its work before it returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = L"taskkill.exe";
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED)
            throw Win32Failure("AUTH_CANCELLED", L"The administrator prompt was declined", error);
        throw Win32Failure("STOP_FAILED", errorText(error), error);
    }
    if (info.hProcess) {
        // This waits for taskkill, not for its target. stop() waits for the target afterwards, so
        // a stop with waitMs 2000 can take about 4000 ms plus the time the prompt is open.
        WaitForSingleObject(info.hProcess, waitMs);
        CloseHandle(info.hProcess);
    }
}

} // namespace

// The base class is initialised first, so narrow() reads the message before it is moved into
// m_message; what() therefore holds the same text in UTF-8.
Win32Failure::Win32Failure(std::string code, std::wstring message, unsigned long error)
    : std::runtime_error(narrow(message))
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_error(error)
{ }

std::wstring errorText(unsigned long error)
{
    wchar_t *buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // into buffer, hence the cast and the LocalFree below. Inserts such as %1 stay as they are,
    // because no arguments are passed for them.
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : L"Windows error " + std::to_wstring(error);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

CoreProcess::CoreProcess()
{
    // A failure here does not throw but leaves m_job null: start() then refuses to run, while
    // startElevated() goes on without a job.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    m_job = job;
}

CoreProcess::~CoreProcess()
{
    // An exception must not leave a destructor. When stop() throws, it has kept the handle, so
    // release() still has to close it.
    try {
        stop(2000);
    } catch (...) {
    }
    release();
    if (m_job)
        CloseHandle(asHandle(m_job));
}

void CoreProcess::startElevated(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    // Checked before stop(), so a wrong path leaves the running process alone.
    if (!fileExists(program))
        throw startFailure(program, ERROR_FILE_NOT_FOUND);
    stop(2000);
    release();
    const std::wstring parameters = joinCommandLine(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED)
            throw Win32Failure("AUTH_CANCELLED", L"The administrator prompt was declined", error);
        throw startFailure(program, error);
    }
    // ShellExecuteExW can succeed without handing back a process, and then there would be nothing
    // to watch or stop.
    if (!info.hProcess)
        throw Win32Failure("START_FAILED", L"The elevated helper gave no process handle", 0);
    // Works only where the system lets this process manage the elevated one.
    if (m_job)
        AssignProcessToJobObject(asHandle(m_job), info.hProcess);
    m_process = info.hProcess;
    // Lets stop() fall back to killElevated() when terminating the process is denied.
    m_elevated = true;
}

void CoreProcess::start(const std::wstring &binary, const std::wstring &config, const std::wstring &workDir)
{
    if (!fileExists(binary))
        throw startFailure(binary, ERROR_FILE_NOT_FOUND);
    // One process at a time: if the earlier one does not end, stop() throws and nothing new is
    // started.
    stop(2000);
    release();
    const wchar_t *directory = workDir.empty() ? nullptr : workDir.c_str();

    if (!m_job)
        throw Win32Failure(
            "START_FAILED", L"Cannot create the job object that bounds the core's lifetime", GetLastError());
    // CreateProcessW may write into its command line, so this string must stay modifiable. The
    // binary is also passed separately, which avoids a search for it along the path.
    std::wstring commandLine = joinCommandLine({binary, L"run", L"-c", config});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so not even its first instructions run outside.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (!CreateProcessW(
            binary.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, directory, &startup, &info))
        throw startFailure(binary, GetLastError());
    if (!AssignProcessToJobObject(asHandle(m_job), info.hProcess)) {
        // Saved first, because the clean-up calls can change the last error. The process is still
        // suspended here and would stay so for good if it were not terminated.
        const DWORD error = GetLastError();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        throw Win32Failure("START_FAILED", L"Cannot place the core in the client's job: " + errorText(error), error);
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_elevated = false;
}

void CoreProcess::stop(unsigned long waitMs)
{
    if (!m_process)
        return;
    HANDLE process = asHandle(m_process);
    // A zero wait only asks for the state: WAIT_TIMEOUT means still running. A process that has
    // already ended goes straight to release().
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (!TerminateProcess(process, 1)) {
            const DWORD error = GetLastError();
            // Access denied on an elevated process leads to the prompt. For other errors the state
            // is asked again, since the process may have ended in the meantime, which counts as
            // success.
            if (error == ERROR_ACCESS_DENIED && m_elevated)
                killElevated(GetProcessId(process), waitMs);
            else if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                throw Win32Failure("STOP_FAILED", errorText(error), error);
        }
        // TerminateProcess returns before the process is gone, hence the wait. On a timeout the
        // handle is kept, so stop() can be called again.
        if (WaitForSingleObject(process, waitMs) == WAIT_TIMEOUT)
            throw Win32Failure(
                "STOP_FAILED", L"The core process " + std::to_wstring(GetProcessId(process)) + L" did not end", 0);
    }
    release();
}

bool CoreProcess::isRunning() const
{
    return m_process && WaitForSingleObject(asHandle(m_process), 0) == WAIT_TIMEOUT;
}

long CoreProcess::exitCode() const
{
    DWORD code = 0;
    // The state comes from the handle and not from the code, because GetExitCodeProcess reports
    // 259 for a live process and a finished one may return that number too.
    if (!m_process || isRunning() || !GetExitCodeProcess(asHandle(m_process), &code))
        return -1;
    return long(code);
}

unsigned long CoreProcess::processId() const
{
    return isRunning() ? GetProcessId(asHandle(m_process)) : 0;
}

// Only closes the handle and forgets the process; it does not end it. Calling it twice does no
// harm, as m_process is then null.
void CoreProcess::release()
{
    if (m_process)
        CloseHandle(asHandle(m_process));
    m_process = nullptr;
    m_elevated = false;
}

// True for a folder as well; isRunnableExecutable() is the one that rules folders out.
bool fileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isRunnableExecutable(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Full sharing lets the check work while others have the file open for writing or deletion.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    char magic[2] = {};
    DWORD read = 0;
    // The size is checked before the read, and a one-byte file fails on read == 2.
    const bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && ReadFile(file, magic, 2, &read, nullptr)
        && read == 2 && magic[0] == 'M' && magic[1] == 'Z';
    CloseHandle(file);
    return ok;
}

} // namespace corvana::win
