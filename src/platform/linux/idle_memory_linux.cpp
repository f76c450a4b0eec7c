#include "platform/idle_memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace corvana {

namespace {

struct Mapping
{
    unsigned long start = 0;
    unsigned long end = 0;
    bool readOnlyFile = false;
    bool hasPrivateCopies = false;
};

// Files that stay mapped for the whole run: the executable and shared libraries (plug-ins are
// never unloaded) and font files (the font database keeps them). Dropping pages goes by
// address, so it must not meet a range another thread unmaps and reuses for its own data
// meanwhile (a cache file or a module closed and its room taken by a new heap arena): that
// data would be lost. Files of those kinds are not unmapped while the client runs.
bool staysMapped(const char *path, const char *executable)
{
    if (path[0] != '/')
        return false;
    if (executable[0] != 0 && std::strcmp(path, executable) == 0)
        return true;
    const char *name = std::strrchr(path, '/') + 1;
    const std::size_t length = std::strlen(name);
    const auto endsWith = [&](const char *suffix) {
        const std::size_t n = std::strlen(suffix);
        return length >= n && std::strcmp(name + length - n, suffix) == 0;
    };
    if (endsWith(".so") || std::strstr(name, ".so.") != nullptr)
        return true;
    return std::strstr(path, "/fonts/") != nullptr && (endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc"));
}

// The mappings of this process with whether each is a read-only file mapping, and whether
// any of its pages is a private copy (relocated data that was later made read-only).
std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    char executable[4096] = {};
    const ssize_t exeLength = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    executable[exeLength > 0 ? exeLength : 0] = 0;
    std::FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[8] = {};
        unsigned long inode = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %n", &start, &end, perms, &inode, &pathAt) == 4) {
            Mapping mapping;
            mapping.start = start;
            mapping.end = end;
            char *path = line + pathAt;
            path[std::strcspn(path, "\n")] = 0;
            // The vDSO and other special mappings have no inode.
            mapping.readOnlyFile = inode != 0 && perms[1] == '-' && staysMapped(path, executable);
            mappings.push_back(mapping);
            continue;
        }
        unsigned long kb = 0;
        if (!mappings.empty() && std::sscanf(line, "Anonymous: %lu kB", &kb) == 1 && kb > 0)
            mappings.back().hasPrivateCopies = true;
    }
    std::fclose(smaps);
    return mappings;
}

} // namespace

void releaseFreeHeap()
{
    // What was freed lies between live blocks; glibc keeps it resident unless asked.
    malloc_trim(0);
}

void releaseIdleMemory()
{
    releaseFreeHeap();

    // A read-only file mapping whose pages are all the file's own can drop them: the next
    // access maps the same page again from the page cache. One that holds private copies
    // (a library's relocated tables) must keep them, or the originals would come back.
    for (const Mapping &mapping : readMappings()) {
        if (mapping.readOnlyFile && !mapping.hasPrivateCopies)
            madvise(reinterpret_cast<void *>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED);
    }
}

} // namespace corvana
