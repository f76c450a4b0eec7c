#pragma once

// Win32 only, no Qt: the process handling behind the Windows core channel.

#include <stdexcept>
#include <string>
#include <vector>

namespace corvana::win {

// A failed Win32 step: `code` is the channel's error code ("AUTH_CANCELLED",
// "BINARY_NOT_FOUND", "START_FAILED", "STOP_FAILED", ...), `error` the Win32 error number.
class Win32Failure : public std::runtime_error
{
public:
    Win32Failure(std::string code, std::wstring message, unsigned long error);

    [[nodiscard]] const std::string &code() const { return m_code; }
    [[nodiscard]] const std::wstring &message() const { return m_message; }
    [[nodiscard]] unsigned long error() const { return m_error; }

private:
    std::string m_code;
    std::wstring m_message;
    unsigned long m_error;
};

// The system's text for a Win32 error number, without the trailing line break.
std::wstring errorText(unsigned long error);

// The running core. A core started without elevation sits in a job object that kills it
// when the client's last handle to the job closes, so it never outlives the client, even
// after a crash. For TUN mode the privileged helper is started through the consent prompt
// ("runas"); it runs its own verified copy of the core and ends it when the client ends.
class CoreProcess
{
public:
    CoreProcess();
    ~CoreProcess();
    CoreProcess(const CoreProcess &) = delete;
    CoreProcess &operator=(const CoreProcess &) = delete;

    // Runs `binary run -c config` in workDir. Throws Win32Failure.
    void start(const std::wstring &binary, const std::wstring &config, const std::wstring &workDir);
    // Runs program with administrator rights, asking the user. Throws Win32Failure
    // ("AUTH_CANCELLED" when the user declined).
    void startElevated(const std::wstring &program, const std::vector<std::wstring> &arguments);
    // Ends the process and waits up to waitMs for it; nothing to do when none runs.
    // Throws Win32Failure when it is still alive afterwards.
    void stop(unsigned long waitMs);
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] unsigned long processId() const;
    // The exit code of a process that has ended; -1 while it runs or when none was started.
    [[nodiscard]] long exitCode() const;

private:
    void release();

    void *m_job = nullptr;
    void *m_process = nullptr;
    bool m_elevated = false;
};

// Whether path names a regular, non-empty file that starts like a Windows executable.
bool isRunnableExecutable(const std::wstring &path);
bool fileExists(const std::wstring &path);

} // namespace corvana::win
