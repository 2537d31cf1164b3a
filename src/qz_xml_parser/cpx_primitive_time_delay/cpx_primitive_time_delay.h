#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_TIME_DELAY_CPX_PRIMITIVE_TIME_DELAY_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_TIME_DELAY_CPX_PRIMITIVE_TIME_DELAY_H

// The time delay primitives: hold the tuples of the one input back before
// they leave through the one output, which carries the same tuple; by a fixed
// time ("TimeDelayByTimePrimitiveType", "DelaySize" in microseconds), by a
// number of rows ("TimeDelayByRowsPrimitiveType", "DelaySize" in rows) or by
// the value of a day-to-second interval field of each tuple
// ("TimeDelayByFieldPrimitiveType", "DelayField" naming the field):
//
//   <Primitive Name="d" xsi:type="TimeDelayByFieldPrimitiveType" DelayField="f">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//   </Primitive>
//
// The attribute is always written. Reading "DelaySize" sets the size given,
// also when it is absent (size 0); by time it is read as an unsigned 64-bit
// number into a signed size, by rows as an unsigned 32-bit one (a larger one
// is the reader's attribute error). "DelayField" is required: the empty name
// is refused on reading ("can't read required attribute") and so on writing
// ("can't write required attribute").
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("TimeDelayer Primitive", the full name) added last):
//   the base check, one input slot (2207), one output slot (2208), input and
//   output alike (2213), then by time and by rows a size given (2203 "Delay";
//   only one built in memory without SetDelaySize) and above 0 (2251, the
//   size as Value), by field the field in the input tuple (2242 with
//   FieldName and the own name) of type 6, the day-to-second interval (2242
//   with ExpectedType 6 and GotType).
// GetInputTupleDescriptor throws "exactly one input slot is expected" unless
// there is exactly one input slot.
//
// Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

// One time delay kind: Kind gives its type name and its delay, a size of
// cpx_primitive::GivenSize or (kByField) a field name.
template <class Types, class Kind>
class CpxPrimitive_TimeDelay : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using Delay = typename Kind::Delay;

  // Size 0 not given, or the empty field name.
  CpxPrimitive_TimeDelay(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_TimeDelay(const CpxPrimitive_TimeDelay&) = default;
  CpxPrimitive_TimeDelay& operator=(const CpxPrimitive_TimeDelay&) = default;

  // The kind's type in the CPX namespace.
  static XmlQName GetTimeDelayType() { return CpxElementName(Kind::kTypeName); }

  // By time (signed microseconds) and by rows; the setter marks it given.
  auto GetDelaySize() const
    requires(!Kind::kByField)
  {
    return m_delay.Get();
  }
  void SetDelaySize(typename Kind::SizeValue size)
    requires(!Kind::kByField)
  {
    m_delay.Set(size);
  }
  // By field.
  const std::string& GetDelayFieldName() const
    requires(Kind::kByField)
  {
    return m_delay;
  }
  void SetDelayFieldName(const std::string& name)
    requires(Kind::kByField)
  {
    m_delay = name;
  }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const {
    return cpx_primitive::SingleInputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "TimeDelayer Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
      if constexpr (Kind::kByField) {
        CheckDelayField();
      } else {
        m_delay.template Check<Kind>(*this, "Delay");
      }
    });
  }

  // The name, a DOT line break and "Time=", "Rows=" with the size or
  // "Field=" with the field name; a hexagon.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    if constexpr (Kind::kByField) {
      label = this->GetName() + "\\nField=" + m_delay;
    } else {
      label = this->GetName() + m_delay.Label();
    }
    attributes = "shape=hexagon";
  }

 protected:
  ~CpxPrimitive_TimeDelay() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    PrimitiveBase::DoReadAttributes(context);
    if constexpr (Kind::kByField) {
      m_delay = context.ReadRequiredAttribute(DelayFieldName());
    } else {
      m_delay.Read(context, DelaySizeName());
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    PrimitiveBase::DoWriteAttributes(context);
    if constexpr (Kind::kByField) {
      context.WriteRequiredAttribute(DelayFieldName(), m_delay);
    } else {
      m_delay.Write(context, DelaySizeName());
    }
  }

 private:
  static XmlQName DelaySizeName() { return CpxAttributeName("DelaySize"); }
  static XmlQName DelayFieldName() { return CpxAttributeName("DelayField"); }

  void CheckDelayField() const
    requires(Kind::kByField)
  {
    cpx_primitive::CheckIntervalField(this, GetInputTupleDescriptor(), this->GetName(), m_delay);
  }

  Delay m_delay{};
};

struct CpxTimeDelayByTimeKind {
  using Delay = cpx_primitive::GivenSize<cpx_primitive::TimeSize>;
  using SizeValue = cpx_primitive::TimeSize::Value;
  static constexpr bool kByField = false;
  static constexpr const char* kTypeName = "TimeDelayByTimePrimitiveType";
  static const LogMessageDefinition& InvalidSize() { return QZ_SERVER_TIME_DELAY_INVALID_SIZE(); }
};

struct CpxTimeDelayByRowsKind : CpxTimeDelayByTimeKind {
  using Delay = cpx_primitive::GivenSize<cpx_primitive::RowsSize>;
  using SizeValue = cpx_primitive::RowsSize::Value;
  static constexpr const char* kTypeName = "TimeDelayByRowsPrimitiveType";
};

struct CpxTimeDelayByFieldKind {
  using Delay = std::string;
  using SizeValue = long long;  // no size: the size members are constrained away
  static constexpr bool kByField = true;
  static constexpr const char* kTypeName = "TimeDelayByFieldPrimitiveType";
};

template <class Types>
using CpxPrimitive_TimeDelayByTime = CpxPrimitive_TimeDelay<Types, CpxTimeDelayByTimeKind>;
template <class Types>
using CpxPrimitive_TimeDelayByRows = CpxPrimitive_TimeDelay<Types, CpxTimeDelayByRowsKind>;
template <class Types>
using CpxPrimitive_TimeDelayByField = CpxPrimitive_TimeDelay<Types, CpxTimeDelayByFieldKind>;

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_TimeDelay<CpxQueryProcessorTypes_Basic, CpxTimeDelayByTimeKind>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_TimeDelay<CpxQueryProcessorTypes_Basic, CpxTimeDelayByRowsKind>;
extern template class QZ_XML_PARSER_EXPORT
    CpxPrimitive_TimeDelay<CpxQueryProcessorTypes_Basic, CpxTimeDelayByFieldKind>;

}  // namespace qz

#endif
