#include <prsystem.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_string.h"

namespace qz {

namespace {

const char kSection[] = "Velmor/Memory";

// The limit in bytes, whole and 64 bits wide, so limits of 4 GB and more stay
// exact. A negative, infinite or out-of-range amount is refused rather than
// turned into some arbitrary number.
size_t ComputeLimit(const std::string& spec) {
  const double available = static_cast<double>(QZMemoryFuncGetAvailableMemory());
  const double limit = std::trunc(ParseMemorySpec(spec, available));
  // 2^64 is exactly representable; anything at or above it does not fit.
  if (!(limit >= 0.0 && limit < 18446744073709551616.0)) {
    QZ_LOG_THROW(nullptr, "Invalid memory specification value '{Value}'", Error) { log["Value"] = spec; }
  }
  return static_cast<size_t>(limit);
}

}  // namespace

void QZMemoryObject::LoadPrefs() {
  // Read in this order; options 4 and 6 derive from option 2 as it stands.
  {
    Preference<std::string> limit(kSection, "Limit", "70%");
    QZMemoryFuncSetOption(QZMemoryOptionLimit, ComputeLimit(limit.Get()));
  }
  {
    Preference<unsigned int> granularity(kSection, "Granularity", 0);
    if (granularity.Get() != 0) QZMemoryFuncSetOption(QZMemoryOptionGranularity, granularity.Get());
  }
  {
    Preference<unsigned int> heaps(kSection, "HeapsNumber", 0);
    size_t value = heaps.Get();
    if (value == 0) {
      const PRInt32 processors = PR_GetNumberOfProcessors();
      value = processors < 1 ? 2 : 2 * static_cast<size_t>(processors);
    }
    QZMemoryFuncSetOption(QZMemoryOptionHeapsNumber, value);
  }
  {
    Preference<unsigned int> direct(kSection, "DirectAllocThreshold", 0);
    const size_t value =
        direct.Get() != 0 ? direct.Get() : QZMemoryFuncGetOption(QZMemoryOptionGranularity) / 2;
    QZMemoryFuncSetOption(QZMemoryOptionDirectAllocThreshold, value);
  }
  {
    Preference<unsigned int> small(kSection, "SmallBlocksThreshold", 0);
    if (small.Get() != 0) QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksThreshold, small.Get());
  }
  {
    Preference<unsigned int> cache(kSection, "SmallBlocksCacheSize", 0);
    const size_t value = cache.Get() != 0 ? cache.Get() : QZMemoryFuncGetOption(QZMemoryOptionGranularity);
    QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksCacheSize, value);
  }
  {
    // The C library's heap has no low-fragmentation mode to switch to; the
    // preference is read so that every memory key is accepted.
    Preference<bool> low_fragmentation(kSection, "UseLowFragmentationHeap", true);
    static_cast<void>(low_fragmentation.Get());
  }

  QZ_LOG(nullptr, "Memory system is initialized: ", Info) {
    log["Limit"] = QZMemoryFuncGetOption(QZMemoryOptionLimit);
    log["Granularity"] = QZMemoryFuncGetOption(QZMemoryOptionGranularity);
    log["HeapsNumber"] = QZMemoryFuncGetOption(QZMemoryOptionHeapsNumber);
    log["DirectAllocThreshold"] = QZMemoryFuncGetOption(QZMemoryOptionDirectAllocThreshold);
    log["SmallBlocksThreshold"] = QZMemoryFuncGetOption(QZMemoryOptionSmallBlocksThreshold);
    log["SmallBlocksCacheSize"] = QZMemoryFuncGetOption(QZMemoryOptionSmallBlocksCacheSize);
  }
}

}  // namespace qz
