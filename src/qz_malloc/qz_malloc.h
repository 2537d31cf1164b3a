/* The shared heap of the whole system: every library allocates, reallocates and
 * frees through these functions, so a block may be freed by another library or
 * thread than the one that allocated it. All functions are thread-safe, never
 * throw and never log: a failed allocation returns null and the caller reports it.
 * Corruption that the heap notices (a block whose footer names no heap, broken
 * chunk links, a block freed twice into its heap) aborts the process.
 *
 * Small blocks (usable size below 256) are cached per thread; larger ones come
 * from a pool of heaps taken one thread at a time; requests of the direct
 * threshold and above that held memory cannot serve get a region of their own.
 * A freed region is kept by its heap for the next large request (at most 8
 * regions and 32 MB a heap); kept regions count as held and free, and go back
 * to the system on trim, at a thread's clean-up, or when the limit needs them.
 *
 * Sizes and byte counters are size_t wide (64 bits here), so a limit above 4 GB
 * is kept exactly. Blocks are 16-byte aligned; a request is padded to a multiple
 * of 16 of at least 16 bytes. */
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
  QZMemoryOptionHeapsNumber = 3,          /* most heaps of the pool (twice the processors) */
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

/* A block of at least `size` bytes (at least 16), or null when memory or the
 * limit is exhausted, when size >= SIZE_MAX - 127 (its chunk would not fit a
 * size_t), or when the calling thread has no cache after QZMemoryFuncShutdown. */
QZ_MALLOC_EXPORT void* QZMemoryFuncMalloc(size_t size);

/* Resizes `block` (null allocates). Returns the block unchanged when its usable
 * size is above `size` and below twice `size`. A block that must grow to 256
 * usable bytes or more grows in place when the space after it is free (a region
 * of its own is remapped, which may move it without copying); otherwise the
 * result is a new block holding the old contents (a size of 0 gives a fresh
 * 16-byte block). On failure returns null and leaves `block` valid. */
QZ_MALLOC_EXPORT void* QZMemoryFuncRealloc(void* block, size_t size);

/* Allocates `count` blocks; blocks[i] gets sizes[i] bytes and sizes[i] is
 * replaced by its padded size. Returns `blocks`, or null after freeing every
 * block it had obtained. Each block is freed on its own. */
QZ_MALLOC_EXPORT void** QZMemoryFuncMultiMalloc(size_t count, size_t* sizes, void** blocks);

/* Returns a block to the heap; null is ignored and creates nothing. Any thread
 * may free any block, also after QZMemoryFuncShutdown; the free never waits for
 * a heap (a large block reaches its heap when a thread next takes that heap). */
QZ_MALLOC_EXPORT void QZMemoryFuncFree(void* block);

/* A copy of the zero-terminated `text`, or null when allocation fails or text is null. */
QZ_MALLOC_EXPORT char* QZMemoryFuncStrdup(const char* text);

/* The bytes the owner of `block` may use: the padded request, 16 more when a
 * thread cache served it, more for a region of its own; 0 for null. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncAllocSize(void* block);

/* Option values; unknown identifiers read 0 and are ignored when set. Options
 * 1 and 7 never create the pool; the others do. Granularity (2) applies when it
 * is a power of two of at least the page size, and sets the trim threshold to
 * four times the value in any case; the heaps number (3) never drops below the
 * heaps already added; 5 and 6 apply to thread caches made afterwards. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncGetOption(int option);
QZ_MALLOC_EXPORT void QZMemoryFuncSetOption(int option, size_t value);

/* Statistics of all heaps (their field-by-field sum), or of the heap with the
 * given index (0 .. heaps added after the first; a greater index leaves the
 * record zeroed); null does nothing. Blocks in thread caches or waiting on a
 * heap's deferred list count as in use. */
QZ_MALLOC_EXPORT void QZMemoryFuncGetMemoryStats(QZMemoryStats* stats);
QZ_MALLOC_EXPORT void QZMemoryFuncGetMemoryHeapStats(size_t heap, QZMemoryStats* stats);

/* Available physical memory of the machine (MemAvailable), in bytes. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncGetAvailableMemory(void);
/* Bytes the heap currently holds from the system. */
QZ_MALLOC_EXPORT size_t QZMemoryFuncGetCurAlloc(void);
/* Usable bytes handed out and not freed while tracking was on; may be negative. */
QZ_MALLOC_EXPORT int64_t QZMemoryFuncGetCurUsage(void);

QZ_MALLOC_EXPORT void QZMemoryFuncPrintStats(void);
/* Completes every heap's deferred frees and gives free memory back to the
 * system: kept regions and whole free segments are released and the pages of large free space
 * beyond `pad` bytes of top space are dropped. */
QZ_MALLOC_EXPORT void QZMemoryFuncTrimAllocatedMemory(size_t pad);
/* Releases the calling thread's cache (its blocks go back to their heaps) and
 * trims every heap; called when a thread ends. The next allocation makes a new
 * cache with the options of that moment. */
QZ_MALLOC_EXPORT void QZMemoryFuncCleanupThreadMemory(void);
/* Called once near the end of the process, before NSPR shuts down: cleans up
 * the calling thread, trims, and from then on no thread gets a new cache, so
 * allocation on a thread without one returns null while frees keep working. */
QZ_MALLOC_EXPORT void QZMemoryFuncShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
