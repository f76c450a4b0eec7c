#pragma once

namespace corvana {

// Gives the system back what an idle process can rebuild or read again without loss: the
// allocator's free pages and the resident pages of files mapped read-only (code of the
// executable and libraries, fonts), which fault back in from the page cache on first use.
// Writable and anonymous memory stays. Called when the window goes out of sight; a hint to
// the system, never a change of what the process holds.
void releaseIdleMemory();

// The allocator's free pages only: after a burst of large short-lived blocks (a core document
// of thousands of nodes and its copies) the allocator keeps the room they took resident.
void releaseFreeHeap();

} // namespace corvana
