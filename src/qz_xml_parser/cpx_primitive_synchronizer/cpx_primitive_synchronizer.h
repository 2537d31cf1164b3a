#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_SYNCHRONIZER_CPX_PRIMITIVE_SYNCHRONIZER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_SYNCHRONIZER_CPX_PRIMITIVE_SYNCHRONIZER_H

// The synchronizer primitive ("SynchronizerPrimitiveType"): takes several
// tuple flows through one common point; output slot i carries the tuple of
// input slot i. Its own setting is a test end time, "TestEndTime" (written
// only above 0, read as an unsigned 64-bit number into a signed value, so a
// negative one set in memory reads back as 0).
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Synchronizer Primitive", the full name) added last):
//   the base check, as many output slots as input slots (2208, the input
//   count expected), output slot i alike input slot i (2213). No slots at all
//   pass.
// GetInputTupleDescriptor(position) throws "nonexistant slot" for a position
// past the input slots.
//
// Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types>
class CpxPrimitive_Synchronizer : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;

  // Test end time 0.
  CpxPrimitive_Synchronizer(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_Synchronizer(const CpxPrimitive_Synchronizer&) = default;
  CpxPrimitive_Synchronizer& operator=(const CpxPrimitive_Synchronizer&) = default;

  // "SynchronizerPrimitiveType" in the CPX namespace.
  static XmlQName GetSynchronizerType() { return CpxElementName("SynchronizerPrimitiveType"); }

  long long GetTestEndTime() const { return m_test_end_time; }
  void SetTestEndTime(long long time) { m_test_end_time = time; }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor(unsigned int position) const {
    if (position >= this->GetConstInputSlots().GetSize()) {
      QZ_LOG_THROW(this, "nonexistant slot", Error) {}
    }
    return this->GetConstInputSlots().GetObjectByPos(position)->GetTupleDescriptor();
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Synchronizer Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckOutputCount(*this, this->GetConstInputSlots().GetSize(), false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
    });
  }

  // The name, drawn as a double octagon.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=doubleoctagon";
  }

 protected:
  ~CpxPrimitive_Synchronizer() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    PrimitiveBase::DoReadAttributes(context);
    m_test_end_time = cpx_primitive::TimeSize::Read(context, TestEndTimeName());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    PrimitiveBase::DoWriteAttributes(context);
    cpx_primitive::TimeSize::WriteIfPositive(context, TestEndTimeName(), m_test_end_time);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
  }

 private:
  static XmlQName TestEndTimeName() { return CpxAttributeName("TestEndTime"); }

  long long m_test_end_time = 0;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Synchronizer<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
