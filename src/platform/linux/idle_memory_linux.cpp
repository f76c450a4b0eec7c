#include "platform/idle_memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>

namespace corvana {

namespace {

struct Mapping
{
    unsigned long start = 0;
    unsigned long end = 0;
    bool readOnlyFile = false;
    bool hasPrivateCopies = false;
};

// The mappings of this process with whether each is a read-only file mapping, and whether
// any of its pages is a private copy (relocated data that was later made read-only).
std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    std::FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[8] = {};
        unsigned long inode = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %lu", &start, &end, perms, &inode) == 4) {
            Mapping mapping;
            mapping.start = start;
            mapping.end = end;
            // The vDSO and other special mappings have no inode.
            mapping.readOnlyFile = inode != 0 && perms[1] == '-';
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
