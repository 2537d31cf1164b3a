#include "qz_system/qz_rate.h"

namespace qz {

template class RunningTimeWindow<unsigned long long>;

bool RateCalculator::HasValidRate() const {
  return !IsEmpty() && GetFirstTimestamp() < GetLastTimestamp() && GetFirstValue() < GetLastValue();
}

double RateCalculator::GetRate(long long per) const {
  if (!HasValidRate()) return 0.0;
  const unsigned long long increase = GetLastValue() - GetFirstValue();
  // Purge keeps the span within the window length, so it fits.
  const long long span = GetLastTimestamp() - GetFirstTimestamp();
  return static_cast<double>(increase) * static_cast<double>(per) / static_cast<double>(span);
}

}  // namespace qz
