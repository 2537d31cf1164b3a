// The two rate stabilizer primitives: this library's instances and their registrations in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_rate_stabilizer/cpx_primitive_rate_stabilizer.h"

namespace qz {

template class CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateStabilizerByTimeKind>;
template class CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateStabilizerByRowsKind>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_RateStabilizerByTime<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_RateStabilizerByTime<::qz::CpxQueryProcessorTypes_Basic>::GetRateStabilizerType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_RateStabilizerByRows<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_RateStabilizerByRows<::qz::CpxQueryProcessorTypes_Basic>::GetRateStabilizerType())
