#ifndef QZ_BENCH_BENCH_TUPLE_UTIL_H
#define QZ_BENCH_BENCH_TUPLE_UTIL_H

// The benchmarks' tuple shape: four integers, four floats, a short string
// and a time; or as many integers and floats as asked.

#include <string>

#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_types.h"

namespace qz_bench {

inline qz::Ptr<qz::CpxTupleDescriptor> MakeDescriptor(unsigned int numbers = 4) {
  using qz::CpxTupleFieldTypes;
  qz::Ptr<qz::CpxTupleDescriptor> descriptor(new qz::CpxTupleDescriptor("Bench"));
  for (const char* kind : {"i", "f"}) {
    const qz::XmlQName type =
        kind[0] == 'i' ? CpxTupleFieldTypes::IntegerFieldType() : CpxTupleFieldTypes::FloatFieldType();
    for (unsigned int i = 0; i < numbers; ++i) {
      std::string name = kind;
      name += std::to_string(i);
      descriptor->AddTupleField(descriptor->CreateTupleField(name, type));
    }
  }
  descriptor->AddTupleField(descriptor->CreateTupleField("s", CpxTupleFieldTypes::StringFieldType()));
  descriptor->AddTupleField(descriptor->CreateTupleField("t", CpxTupleFieldTypes::TimeFieldType()));
  return descriptor;
}

}  // namespace qz_bench

#endif
