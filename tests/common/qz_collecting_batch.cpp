#include "common/qz_collecting_batch.h"

namespace qz_test {

CollectingBatch::CollectingBatch() : qz::CpxPersistentStorageBatch(qz::PtrView<qz::CpxPersistentStorageManager>()) {}

CollectingBatch::~CollectingBatch() = default;

}  // namespace qz_test
