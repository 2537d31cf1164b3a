#ifndef QZ_BENCH_BENCH_TUPLE_UTIL_H
#define QZ_BENCH_BENCH_TUPLE_UTIL_H

// The benchmarks' tuple shape: four integers, four floats, a short string
// and a time.

#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_types.h"

namespace qz_bench {

inline qz::Ptr<qz::CpxTupleDescriptor> MakeDescriptor() {
  using qz::CpxTupleFieldTypes;
  qz::Ptr<qz::CpxTupleDescriptor> descriptor(new qz::CpxTupleDescriptor("Bench"));
  const char* const kNames[] = {"i0", "i1", "i2", "i3", "f0", "f1", "f2", "f3", "s", "t"};
  for (int i = 0; i < 10; ++i) {
    const qz::XmlQName type = i < 4    ? CpxTupleFieldTypes::IntegerFieldType()
                              : i < 8  ? CpxTupleFieldTypes::FloatFieldType()
                              : i == 8 ? CpxTupleFieldTypes::StringFieldType()
                                       : CpxTupleFieldTypes::TimeFieldType();
    descriptor->AddTupleField(descriptor->CreateTupleField(kNames[i], type));
  }
  return descriptor;
}

}  // namespace qz_bench

#endif
