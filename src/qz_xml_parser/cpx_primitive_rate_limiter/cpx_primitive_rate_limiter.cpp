// The two rate limiter primitives: this library's instances and their registrations in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_rate_limiter/cpx_primitive_rate_limiter.h"

namespace qz {

template class CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateLimiterByTimeKind>;
template class CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateLimiterByRowsKind>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_RateLimiterByTime<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_RateLimiterByTime<::qz::CpxQueryProcessorTypes_Basic>::GetRateLimiterType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_RateLimiterByRows<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxPrimitive_RateLimiterByRows<::qz::CpxQueryProcessorTypes_Basic>::GetRateLimiterType())
