/* The shared heap of the whole system: every library allocates, reallocates and
 * frees through these functions, so a block may be freed by another library or
 * thread than the one that allocated it. All functions are thread-safe, never
 * throw and never log: a failed allocation returns null and the caller reports it.
 *
 * Sizes and byte counters are size_t wide (64 bits here), so a limit above 4 GB
 * is kept exactly. */
#ifndef QZ_MALLOC_QZ_MALLOC_H
#define QZ_MALLOC_QZ_MALLOC_H

#include <stddef.h>
#include <stdint.h>

#define QZ_MALLOC_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Option identifiers of QZMemoryFuncGetOption and QZMemoryFuncSetOption. */
enum QZMemoryOption {
  QZMemoryOptionLimit = 1,                /* bytes the heap may hold, 0 = no limit */
  QZMemoryOptionGranularity = 2,          /* unit of requests to the system */
  QZMemoryOptionHeapsNumber = 3,          /* most heaps of the pool */
  QZMemoryOptionDirectAllocThreshold = 4, /* requests this large get their own region */
  QZMemoryOptionSmallBlocksThreshold = 5, /* size span of new thread caches */
  QZMemoryOptionSmallBlocksCacheSize = 6, /* byte limit of new thread caches */
  QZMemoryOptionTrackUsage = 7            /* 1 while the handed-out counter is kept */
};

/* Statistics of one heap, or the sum over all heaps (mallinfo layout). */
typedef struct QZMemoryStats {
  size_t arena;
  size_t ordblks;
  size_t smblks;
  size_t hblks;
  size_t hblkhd;
  size_t usmblks;
  size_t fsmblks;
  size_t uordblks;
  size_t fordblks;
  size_t keepcost;
} QZMemoryStats;

/* A block of at least `size` bytes (at least 8), or null when memory or the
 * limit is exhausted or size >= 0xFFFFFFC0. */
QZ_MALLOC_EXPORT void* QZMemoryFuncMalloc(size_t size);

/* Resizes `block` (null allocates). Returns the block unchanged when its usable
 * size is above `size` and below twice `size`; otherwise a new block holding the
 * old contents. On failure returns null and leaves `block` valid. */
QZ_MALLOC_EXPORT void* QZMemoryFuncRealloc(void* block, size_t size);

/* Allocates `count` blocks; blocks[i] gets sizes[i] bytes and sizes[i] is
 * replaced by its padded size. Returns `blocks`, or null after freeing every
 * block it had obtained. Each block is freed on its own. */
QZ_MALLOC_EXPORT void** QZMemoryFuncMultiMalloc(size_t count, size_t* sizes, void** blocks);

/* Returns a block to the heap; null is ignored. Any thread may free any block. */
QZ_MALLOC_EXPORT void QZMemoryFuncFree(void* block);

/* A copy of the zero-terminated `text`, or null when allocation fails or text is null. */
QZ_MALLOC_EXPORT char* QZMemoryFuncStrdup(const char* text);

/* The bytes the owner of `block` may use; 0 for null. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncAllocSize(void* block);

/* Option values; unknown identifiers read 0 and are ignored when set. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncGetOption(int option);
QZ_MALLOC_EXPORT void QZMemoryFuncSetOption(int option, size_t value);

/* Statistics of all heaps, or of the heap with the given index; null does nothing. */
QZ_MALLOC_EXPORT void QZMemoryFuncGetMemoryStats(QZMemoryStats* stats);
QZ_MALLOC_EXPORT void QZMemoryFuncGetMemoryHeapStats(size_t heap, QZMemoryStats* stats);

/* Available physical memory of the machine, in bytes. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncGetAvailableMemory(void);
/* Bytes the heap currently holds from the system. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncGetCurAlloc(void);
/* Usable bytes handed out and not freed while tracking was on; may be negative. */
QZ_MALLOC_EXPORT int64_t QZMemoryFuncGetCurUsage(void);

QZ_MALLOC_EXPORT void QZMemoryFuncPrintStats(void);
/* Gives free memory back to the system, keeping `pad` bytes of free top space. */
QZ_MALLOC_EXPORT void QZMemoryFuncTrimAllocatedMemory(size_t pad);
/* Releases the calling thread's caches; called when a thread ends. */
QZ_MALLOC_EXPORT void QZMemoryFuncCleanupThreadMemory(void);
/* Called once near the end of the process, before NSPR shuts down. */
QZ_MALLOC_EXPORT void QZMemoryFuncShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
