#include "qz_system/qz_memory.h"

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace qz {

void* QZMemoryObject::multi_allocate(size_t count, size_t* sizes, void** blocks) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += sizes[i];
  void** result = QZMemoryFuncMultiMalloc(count, sizes, blocks);
  if (result == nullptr) ReportAllocationError(total);
  return result;
}

void QZMemoryObject::ReportAllocationError(size_t size) {
  // Reporting allocates too; a report that itself runs out of memory ends as
  // std::bad_alloc instead of recursing until the stack is gone.
  static thread_local bool t_reporting = false;
  if (t_reporting) throw std::bad_alloc();
  t_reporting = true;
  struct ClearFlag {
    ~ClearFlag() { t_reporting = false; }
  } clear_flag;
  QZ_LOG_THROW(nullptr, QZ_GENERIC_MEMORY_LIMIT_REACHED, Error) {
    log["Limit"] = static_cast<unsigned long long>(QZMemoryFuncGetOption(QZMemoryOptionLimit));
    log["CurrentSize"] = static_cast<unsigned long long>(QZMemoryFuncGetCurAlloc());
    log["Size"] = static_cast<unsigned long long>(size);
  }
  QZ_UNREACHABLE();
}

}  // namespace qz
