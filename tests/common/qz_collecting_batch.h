#ifndef QZ_TESTS_COMMON_QZ_COLLECTING_BATCH_H
#define QZ_TESTS_COMMON_QZ_COLLECTING_BATCH_H

// A storage batch without a manager that keeps every storage message it is
// given, in order, and never sends anything: for tests and benchmarks of code
// that writes into batches. Do not call StartBatch or EndBatch on it (there is
// no manager to send to). Used by one thread at a time.

#include "qz_mux/qz_storage.h"

namespace qz_test {

class CollectingBatch : public qz::CpxPersistentStorageBatch {
 public:
  CollectingBatch();
  ~CollectingBatch() override;

  // The messages added, in order.
  const qz::MessageList& Messages() const { return GetStorageMessages(); }
};

}  // namespace qz_test

#endif
