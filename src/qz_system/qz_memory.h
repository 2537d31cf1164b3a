#ifndef QZ_SYSTEM_QZ_MEMORY_H
#define QZ_SYSTEM_QZ_MEMORY_H

// Objects and containers whose memory comes from the shared allocator, so a
// block made in one library can be freed in another and counts against the one
// process-wide memory limit. A failed allocation is logged and thrown as
// qz::ExceptionType (the memory-limit message): nothing here returns null.

#include <cstddef>
#include <new>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT QZMemoryObject {
 public:
  QZMemoryObject& operator=(const QZMemoryObject&) { return *this; }

  static void* allocate(const size_t& size) {
    void* block = QZMemoryFuncMalloc(size);
    if (block == nullptr) ReportAllocationError(size);
    return block;
  }
  // Allocates `count` blocks at once; on failure reports the sum of the sizes.
  static void* multi_allocate(size_t count, size_t* sizes, void** blocks);
  static void* reallocate(void* block, const size_t& old_size, const size_t& new_size) {
    void* fresh = QZMemoryFuncRealloc(block, new_size);
    if (fresh == nullptr) ReportAllocationError(new_size > old_size ? new_size - old_size : new_size);
    return fresh;
  }
  static void deallocate(void* block, const size_t&) { QZMemoryFuncFree(block); }
  static void deallocate(void* block) { QZMemoryFuncFree(block); }

  static void* operator new(size_t size) { return allocate(size == 0 ? 1 : size); }
  static void* operator new[](size_t size) { return allocate(size == 0 ? 1 : size); }
  static void operator delete(void* block) { QZMemoryFuncFree(block); }
  static void operator delete(void* block, size_t) { QZMemoryFuncFree(block); }
  static void operator delete[](void* block) { QZMemoryFuncFree(block); }
  static void* operator new(size_t, void* place) { return place; }
  static void* operator new[](size_t, void* place) { return place; }
  static void operator delete(void*, void*) {}
  static void operator delete[](void*, void*) {}

  // Sets the allocator's limit and tuning from the "Velmor/Memory"
  // preferences; a "Limit" that is no memory amount throws. Called once at
  // start-up, after the preferences are loaded; later changes of the
  // preferences do not reach the allocator.
  static void LoadPrefs();

  // Logs the memory-limit message (Size, Limit, CurrentSize) and throws it.
  [[noreturn]] static void ReportAllocationError(size_t size);
};

// The allocator of the system's containers.
template <class T>
class QZMemoryObjectAllocator {
 public:
  using value_type = T;

  QZMemoryObjectAllocator() noexcept = default;
  template <class U>
  QZMemoryObjectAllocator(const QZMemoryObjectAllocator<U>&) noexcept {}  // NOLINT

  T* allocate(size_t n) { return static_cast<T*>(QZMemoryObject::allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { QZMemoryFuncFree(p); }

  template <class U>
  bool operator==(const QZMemoryObjectAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qz

#endif
