#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_NOOP_CPX_PRIMITIVE_NOOP_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_NOOP_CPX_PRIMITIVE_NOOP_H

// The no-op primitive ("NoopPrimitiveType"): passes its one input on
// unchanged through its one output, which carries the same tuple. It has the
// base's attributes and content only.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Noop Primitive", the full name) added last):
//   the base check, one input slot (2207), one output slot (2208), input and
//   output alike (2213, naming the no-op by its own name).
//
// Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types>
class CpxPrimitive_Noop : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;

  CpxPrimitive_Noop(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_Noop(const CpxPrimitive_Noop&) = default;
  CpxPrimitive_Noop& operator=(const CpxPrimitive_Noop&) = default;

  // "NoopPrimitiveType" in the CPX namespace.
  static XmlQName GetNoopType() { return CpxElementName("NoopPrimitiveType"); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Noop Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
    });
  }

  // The name, drawn as a decagon.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=polygon,sides=10";
  }

 protected:
  ~CpxPrimitive_Noop() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
  }
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Noop<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
