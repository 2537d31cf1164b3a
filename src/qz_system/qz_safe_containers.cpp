#include "qz_system/qz_safe_containers.h"

#include "qz_system/qz_logging.h"

namespace qz {

namespace detail {

void ThrowEmptyContainer(const void* container, const char* operation) {
  QZ_LOG_THROW(container, "Can not {Operation} on an empty list", Error) { log["Operation"] = operation; }
  QZ_UNREACHABLE();
}

void ThrowForeignIterator(const void* container) {
  QZ_LOG_THROW(container, "The iterator does not refer to an element of this container", Error) {}
  QZ_UNREACHABLE();
}

void ThrowBadPosition(const void* container, unsigned position, unsigned size) {
  QZ_LOG_THROW(container, "Position {Position} is beyond the end of the sorted array of size {Size}", Error) {
    log["Position"] = position;
    log["Size"] = size;
  }
  QZ_UNREACHABLE();
}

}  // namespace detail

template class ThreadSafeList<int, std::list<int>>;
template class ThreadSafeList<std::string, std::list<std::string>>;
template class ThreadSafeMap<std::string, std::string, std::map<std::string, std::string>>;
template class SortedArray<int>;

}  // namespace qz
