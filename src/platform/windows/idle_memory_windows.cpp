#include "platform/idle_memory.h"

#include <windows.h>

namespace corvana {

void releaseFreeHeap()
{
    HeapCompact(GetProcessHeap(), 0);
}

void releaseIdleMemory()
{
    releaseFreeHeap();
    // Trims the working set: pages are written out or dropped and fault back in on use.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

} // namespace corvana
