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
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

namespace corvana::bench {

// Milliseconds since the process started, from the kernel's record of the start time.
inline double msSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double startTicks = std::atof(field.c_str());
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    return (uptime - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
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
