// The allocator's view of the operating system: whole regions of virtual
// memory, each counted against the process-wide limit before it is asked for.
// Nothing here allocates from a heap, logs or throws. All functions are
// thread-safe.
#ifndef QZ_MALLOC_QZ_MALLOC_OS_H
#define QZ_MALLOC_QZ_MALLOC_OS_H

#include <cstddef>

namespace qz::mem {

// The page size; a power of two (checked by the core at start-up).
size_t PageSize();

// A fresh zero-filled read-write region of `bytes` (a multiple of the page
// size), or null when the limit or the system refuses. The bytes are added to
// the system-bytes counter before the system is asked and taken back on refusal.
void* SystemAlloc(size_t bytes);
// Gives back a whole region that SystemAlloc returned, with its recorded size.
void SystemRelease(void* base, size_t bytes);
// Grows or shrinks a region of `bytes` to `new_bytes` (both multiples of the
// page size), moving it when it cannot stay: its pages keep their contents
// and only a grown tail is fresh. Returns the region's new base, or null when
// the limit or the system refuses, leaving the region as it was. A growth is
// counted before the system is asked, a shrink once it is done.
void* SystemResize(void* base, size_t bytes, size_t new_bytes);
// Lets the system drop the pages inside [begin, end) (both page-aligned); the
// range stays mapped and counted and reads back as zeros.
void SystemDecommit(void* begin, void* end);

// Bytes currently held from the system by all heaps.
size_t SystemBytes();
// The most bytes that may be held at once; 0 means no limit.
size_t SystemLimit();
void SetSystemLimit(size_t bytes);

// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
size_t AvailablePhysicalMemory();

// The initial value of option 3: twice as many heaps as processors (at least
// 2), so that a thread seldom finds its heap taken, even with a thread per
// processor and as many handing blocks on.
size_t DefaultHeapsNumber();

// Gives up the processor once (the waits of the allocator spin, never block).
void YieldProcessor();

}  // namespace qz::mem

#endif
