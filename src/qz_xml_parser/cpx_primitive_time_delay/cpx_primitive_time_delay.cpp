// The three time delay primitives: this library's instances and their registrations in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_time_delay/cpx_primitive_time_delay.h"

namespace qz {

template class CpxPrimitive_TimeDelay<CpxQueryProcessorTypes_Basic, CpxTimeDelayByTimeKind>;
template class CpxPrimitive_TimeDelay<CpxQueryProcessorTypes_Basic, CpxTimeDelayByRowsKind>;
template class CpxPrimitive_TimeDelay<CpxQueryProcessorTypes_Basic, CpxTimeDelayByFieldKind>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_TimeDelayByTime<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_TimeDelayByTime<::qz::CpxQueryProcessorTypes_Basic>::GetTimeDelayType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_TimeDelayByRows<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_TimeDelayByRows<::qz::CpxQueryProcessorTypes_Basic>::GetTimeDelayType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_TimeDelayByField<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_TimeDelayByField<::qz::CpxQueryProcessorTypes_Basic>::GetTimeDelayType())
