#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_RATE_STABILIZER_CPX_PRIMITIVE_RATE_STABILIZER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_RATE_STABILIZER_CPX_PRIMITIVE_RATE_STABILIZER_H

// The rate stabilizer primitives ("RateStabilizerByTimePrimitiveType",
// "RateStabilizerByRowsPrimitiveType"): the rate limiters' shape (see
// cpx_primitive_rate_limiter.h) with their own type names, the message 2249
// for a size not above 0 and the object type "Rate Stabilizer Primitive".
// The by-time kind also keeps an interval start (microseconds, written as
// "IntervalStart" only above 0, so a negative start reads back as 0) and an
// auto-reset flag ("AutoReset", always written); neither is checked nor
// drawn.
//
// Threads: no lock.

#include "qz_xml_parser/cpx_primitive_rate_limiter/cpx_primitive_rate_limiter.h"

namespace qz {

struct CpxRateStabilizerByTimeKind {
  using Size = cpx_primitive::TimeSize;
  static constexpr bool kStabilizer = true;
  static constexpr bool kStartAndReset = true;
  static constexpr const char* kTypeName = "RateStabilizerByTimePrimitiveType";
  static constexpr const char* kObjectType = "Rate Stabilizer Primitive";
  static const LogMessageDefinition& InvalidSize() { return QZ_SERVER_RATE_STABILIZER_INVALID_INTERVAL(); }
};

struct CpxRateStabilizerByRowsKind : CpxRateStabilizerByTimeKind {
  using Size = cpx_primitive::RowsSize;
  static constexpr bool kStartAndReset = false;
  static constexpr const char* kTypeName = "RateStabilizerByRowsPrimitiveType";
};

template <class Types>
using CpxPrimitive_RateStabilizerByTime = CpxPrimitive_Rate<Types, CpxRateStabilizerByTimeKind>;
template <class Types>
using CpxPrimitive_RateStabilizerByRows = CpxPrimitive_Rate<Types, CpxRateStabilizerByRowsKind>;

extern template class QZ_XML_PARSER_EXPORT
    CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateStabilizerByTimeKind>;
extern template class QZ_XML_PARSER_EXPORT
    CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateStabilizerByRowsKind>;

}  // namespace qz

#endif
