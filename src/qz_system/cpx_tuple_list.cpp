#include "qz_system/cpx_tuple_list.h"

namespace qz {

unsigned int CpxTuplesList_Vector::GetMemoryUsageEstimate(unsigned int pos) {
  TupleAndMemUsage& entry = m_entries[pos];
  if (entry.m_tuple) entry.m_estimator.AddValue(entry.m_tuple->GetAllFieldsBufferSizeQuick());
  return entry.m_estimator.GetEstimate();
}

}  // namespace qz
