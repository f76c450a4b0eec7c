#pragma once

// A disk that fills up, for this process and while the object lives: writes past `bytes` in
// any one file fail with EFBIG, as writes on a full disk fail with ENOSPC. SIGXFSZ, which the
// kernel sends with such a write, is ignored meanwhile so that the write just fails.

#include <csignal>
#include <sys/resource.h>

namespace corvana::test {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    [[nodiscard]] bool active() const { return m_active; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
    bool m_active = false;
};

} // namespace corvana::test
