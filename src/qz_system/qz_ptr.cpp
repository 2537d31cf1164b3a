#include "qz_system/qz_ptr.h"

#include <prthread.h>

namespace qz {

void SpinLock::Lock() {
  while (m_word.exchange(1, std::memory_order_acquire) != 0) PR_Sleep(PR_INTERVAL_NO_WAIT);
}

}  // namespace qz
