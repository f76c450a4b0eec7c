#pragma once

// What the whole-process benchmarks read about themselves: time since the process started,
// resident memory and where it lives, and the longest pause between two rendered frames.
// Figures are printed as "name: value" lines so that scripts/bench.sh can take medians.

#include <QElapsedTimer>
#include <QObject>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace corvana::bench {

// The start-up figures count from the execve() of the measured process, read on the
// monotonic clock in nanoseconds: the kernel's own record of a process's start time
// (/proc/self/stat) is kept in 10 ms clock ticks. The first call of main() notes the time and
// runs the same program again with that time in the environment; the second run measures.
inline constexpr const char *kExecClockVariable = "CORVANA_BENCH_EXEC_NS";

inline long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Call first thing in main(): returns only in the measured run (or when the exec fails).
inline void execAgainWithClock(char *argv[])
{
    if (std::getenv(kExecClockVariable))
        return;
    // The program's own path rather than /proc/self/exe, which would name the process "exe".
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return;
    setenv(kExecClockVariable, std::to_string(monotonicNs()).c_str(), 1);
    execv(path, argv);
    // Not re-run: measure from here rather than not at all.
}

// Milliseconds since the execve() noted by execAgainWithClock().
inline double msSinceExec()
{
    const char *start = std::getenv(kExecClockVariable);
    if (!start)
        return -1;
    return double(monotonicNs() - std::atoll(start)) / 1e6;
}

// CPU time (user and system, every thread) this process has used, in ms: the clock behind
// /proc/self/stat's utime and stime, read in nanoseconds rather than in its 10 ms ticks; and
// the number of times its threads were switched out, voluntarily or not (getrusage, which
// also counts threads that have ended): the wake-ups of an idle process.
struct CpuSample
{
    double cpuMs = 0;
    long long switches = 0;
};

inline CpuSample cpuSample()
{
    CpuSample sample;
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    sample.cpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        sample.switches = usage.ru_nvcsw + usage.ru_nivcsw;
    return sample;
}

// Prints "<prefix>cpu_percent" (CPU time over wall time) and "<prefix>wakeups_per_s" between
// two samples taken `wallMs` apart.
inline void printIdle(const char *prefix, const CpuSample &from, const CpuSample &to, double wallMs)
{
    std::printf("%scpu_percent: %.2f\n", prefix, (to.cpuMs - from.cpuMs) * 100.0 / wallMs);
    std::printf("%swakeups_per_s: %.1f\n", prefix, double(to.switches - from.switches) * 1000.0 / wallMs);
    std::fflush(stdout);
}

// A "Name:   123 kB" line of /proc/self/status, in kB; 0 when absent.
inline long statusKb(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ':', 0) == 0)
            return std::atol(line.c_str() + name.size() + 1);
    }
    return 0;
}

inline long residentKb()
{
    return statusKb("VmRSS");
}

// Proportional set size from /proc/self/smaps_rollup: shared pages count by their share.
inline long proportionalKb()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    }
    return 0;
}

// Resident kB of this process by kind of mapping, from /proc/self/smaps: the heap (malloc's
// arenas, the JavaScript heap and every other anonymous mapping), the executable's own code
// and data, shared libraries, fonts, graphics buffers, and the remaining files.
inline std::map<std::string, long> residentByKind()
{
    std::map<std::string, long> kinds;
    char exe[4096] = {};
    const ssize_t exeLength = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string self = exeLength > 0 ? std::string(exe, size_t(exeLength)) : std::string();
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string kind = "heap";
    auto endsWithAny = [](const std::string &path, std::initializer_list<const char *> suffixes) {
        return std::any_of(suffixes.begin(), suffixes.end(), [&](const char *suffix) {
            const std::string s(suffix);
            return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
        });
    };
    while (std::getline(smaps, line)) {
        if (line.empty())
            continue;
        // A mapping's header starts with its address range "lo-hi"; its fields start with a name.
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space) {
            std::istringstream header(line);
            std::string range, perms, offset, device, inode, path;
            header >> range >> perms >> offset >> device >> inode;
            std::getline(header >> std::ws, path);
            if (path.empty() || path == "[heap]" || path == "[stack]" || path.rfind("[anon", 0) == 0)
                kind = "heap";
            else if (path == self)
                kind = "executable";
            else if (path.find(".so") != std::string::npos)
                kind = "libraries";
            else if (endsWithAny(path, {".ttf", ".otf", ".ttc", ".pfb", ".woff"}))
                kind = "fonts";
            else if (path.rfind("/dev/dri", 0) == 0 || path.rfind("/memfd:", 0) == 0 || path.rfind("/SYSV", 0) == 0)
                kind = "graphics";
            else
                kind = "other";
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            kinds[kind] += std::atol(line.c_str() + 4);
    }
    return kinds;
}

// Prints "<prefix>rss_kb: N" and a readable split of it in MB.
inline void printResident(const char *prefix = "")
{
    std::printf("%srss_kb: %ld\n", prefix, residentKb());
    std::printf("%spss_kb: %ld\n", prefix, proportionalKb());
    const auto kinds = residentByKind();
    std::printf("%srss_split_mb:", prefix);
    for (const auto &[kind, kb] : kinds)
        std::printf(" %s %.1f", kind.c_str(), double(kb) / 1024.0);
    std::printf("\n");
    std::fflush(stdout);
}

// The longest time between two frames the window put on screen while measuring.
class FrameGapMeter : public QObject
{
public:
    explicit FrameGapMeter(QQuickWindow *window)
    {
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            if (!m_measuring)
                return;
            const qint64 now = m_clock.elapsed();
            if (m_lastFrame >= 0 && now - m_lastFrame > m_longest) {
                m_longest = now - m_lastFrame;
                m_longestFrom = m_lastFrame;
            }
            m_lastFrame = now;
            ++m_frames;
        });
    }

    void start()
    {
        m_clock.start();
        m_lastFrame = -1;
        m_longest = 0;
        m_longestFrom = 0;
        m_frames = 0;
        m_measuring = true;
    }
    void stop() { m_measuring = false; }
    [[nodiscard]] qint64 longestGapMs() const { return m_longest; }
    // When the longest gap began, in ms since start().
    [[nodiscard]] qint64 longestGapFromMs() const { return m_longestFrom; }
    [[nodiscard]] int frames() const { return m_frames; }
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    qint64 m_lastFrame = -1;
    qint64 m_longest = 0;
    qint64 m_longestFrom = 0;
    int m_frames = 0;
    bool m_measuring = false;
};

} // namespace corvana::bench
