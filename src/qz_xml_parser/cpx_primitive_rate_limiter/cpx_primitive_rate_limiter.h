#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_RATE_LIMITER_CPX_PRIMITIVE_RATE_LIMITER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_RATE_LIMITER_CPX_PRIMITIVE_RATE_LIMITER_H

// The rate limiter primitives ("RateLimiterByTimePrimitiveType",
// "RateLimiterByRowsPrimitiveType") and the template they share with the rate
// stabilizers: one input, one output of the same tuple, an interval size
// (microseconds by time, rows by rows) and a group-by key over the input
// tuple by which the engine limits (stabilizes) the rate per group:
//
//   <Primitive Name="r1" xsi:type="RateLimiterByTimePrimitiveType" IntervalSize="1000000">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <GroupBy><Key TupleDescriptorRef="In">...</Key></GroupBy>   only with a key
//   </Primitive>
//
// "IntervalSize" is always written; reading sets the size given, also when
// the attribute is absent (size 0). By time it is read as an unsigned 64-bit
// number into a signed size (2^63 and more read as negative); by rows as an
// unsigned 32-bit number (a larger one is the reader's attribute error). The
// by-time stabilizer adds "IntervalStart" (written only above 0) and
// "AutoReset" (always written). A "GroupBy" written empty is not read, so
// reading the primitive then fails at the check for its end.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Rate Limiter Primitive" or "Rate Stabilizer Primitive", the full name)
// added last):
//   the base check, one input slot (2207), one output slot (2208), input and
//   output alike (2213), a size given (2203 "Interval Size"; only a primitive
//   built in memory without SetIntervalSize), a size above 0 (2250 limiter,
//   2249 stabilizer, with the size as Value), a set key over the input tuple
//   (2216).
// GetInputTupleDescriptor throws "exactly one input slot is expected" unless
// there is exactly one input slot.
//
// The key is created with the primitive and never null; copies share it and
// copy the size. The view handed out is borrowed: valid while a primitive
// holds the key. Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

// One rate limiter or stabilizer kind: Kind gives its unit (Size), type name,
// object type, invalid-size message and whether it is a stabilizer and keeps
// an interval start and an auto-reset flag.
template <class Types, class Kind>
class CpxPrimitive_Rate : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using TupleKey = typename Types::ExpressionTypes::TupleKeyType;
  using SizeValue = typename Kind::Size::Value;

  // Size 0 and not given, an empty key locating through this primitive.
  CpxPrimitive_Rate(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType), m_group_by(new TupleKey(this)) {}
  CpxPrimitive_Rate(const CpxPrimitive_Rate&) = default;
  CpxPrimitive_Rate& operator=(const CpxPrimitive_Rate&) = default;

  // The kind's type in the CPX namespace.
  static XmlQName GetRateLimiterType()
    requires(!Kind::kStabilizer)
  {
    return CpxElementName(Kind::kTypeName);
  }
  static XmlQName GetRateStabilizerType()
    requires(Kind::kStabilizer)
  {
    return CpxElementName(Kind::kTypeName);
  }
  // "GroupBy" in the CPX namespace.
  static XmlQName GetGroupByName() { return CpxElementName("GroupBy"); }

  SizeValue GetIntervalSize() const { return m_size.Get(); }
  // Also marks the size given.
  void SetIntervalSize(SizeValue size) { m_size.Set(size); }

  // The by-time stabilizer's interval start (microseconds; written only above
  // 0) and auto-reset flag; neither is checked.
  long long GetIntervalStart() const
    requires(Kind::kStartAndReset)
  {
    return m_interval_start;
  }
  void SetIntervalStart(long long start)
    requires(Kind::kStartAndReset)
  {
    m_interval_start = start;
  }
  bool GetAutoReset() const
    requires(Kind::kStartAndReset)
  {
    return m_auto_reset;
  }
  void SetAutoReset(bool value)
    requires(Kind::kStartAndReset)
  {
    m_auto_reset = value;
  }

  // Filled through the view; there is no setter.
  PtrView<TupleKey> GetGroupByKey() const { return PtrView<TupleKey>(m_group_by.Get()); }
  bool HasGroupByKey() const { return !m_group_by->IsEmpty(); }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const {
    return cpx_primitive::SingleInputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, Kind::kObjectType, [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
      m_size.template Check<Kind>(*this, "Interval Size");
      cpx_primitive::CheckGroupByKey(*this, *m_group_by, GetInputTupleDescriptor());
    });
  }

  // The name, a DOT line break, "Time=" or "Rows=" and the size; a hexagon.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName() + m_size.Label();
    attributes = "shape=hexagon";
  }

 protected:
  ~CpxPrimitive_Rate() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    PrimitiveBase::DoReadAttributes(context);
    m_size.Read(context, IntervalSizeName());
    if constexpr (Kind::kStartAndReset) {
      m_interval_start = cpx_primitive::TimeSize::Read(context, IntervalStartName());
      m_auto_reset = context.ReadBoolAttribute(AutoResetName(), false);
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    PrimitiveBase::DoWriteAttributes(context);
    m_size.Write(context, IntervalSizeName());
    if constexpr (Kind::kStartAndReset) {
      cpx_primitive::TimeSize::WriteIfPositive(context, IntervalStartName(), m_interval_start);
      context.WriteBoolAttribute(AutoResetName(), m_auto_reset);
    }
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    cpx_primitive::ReadKeyElement(context, GetGroupByName(), *m_group_by);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    cpx_primitive::WriteKeyElement(context, GetGroupByName(), *m_group_by);
  }

 private:
  static XmlQName IntervalSizeName() { return CpxAttributeName("IntervalSize"); }
  static XmlQName IntervalStartName() { return CpxAttributeName("IntervalStart"); }
  static XmlQName AutoResetName() { return CpxAttributeName("AutoReset"); }

  cpx_primitive::GivenSize<typename Kind::Size> m_size;
  long long m_interval_start = 0;
  bool m_auto_reset = false;
  Ptr<TupleKey> m_group_by;
};

struct CpxRateLimiterByTimeKind {
  using Size = cpx_primitive::TimeSize;
  static constexpr bool kStabilizer = false;
  static constexpr bool kStartAndReset = false;
  static constexpr const char* kTypeName = "RateLimiterByTimePrimitiveType";
  static constexpr const char* kObjectType = "Rate Limiter Primitive";
  static const LogMessageDefinition& InvalidSize() { return QZ_SERVER_RATE_LIMITER_INVALID_INTERVAL(); }
};

struct CpxRateLimiterByRowsKind : CpxRateLimiterByTimeKind {
  using Size = cpx_primitive::RowsSize;
  static constexpr const char* kTypeName = "RateLimiterByRowsPrimitiveType";
};

template <class Types>
using CpxPrimitive_RateLimiterByTime = CpxPrimitive_Rate<Types, CpxRateLimiterByTimeKind>;
template <class Types>
using CpxPrimitive_RateLimiterByRows = CpxPrimitive_Rate<Types, CpxRateLimiterByRowsKind>;

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateLimiterByTimeKind>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Rate<CpxQueryProcessorTypes_Basic, CpxRateLimiterByRowsKind>;

}  // namespace qz

#endif
