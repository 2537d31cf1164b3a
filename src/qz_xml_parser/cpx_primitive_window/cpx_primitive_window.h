#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_PRIMITIVE_WINDOW_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_PRIMITIVE_WINDOW_H

// The window primitive ("WindowPrimitiveType"): keeps the rows of its one
// input for as long as its interval says, optionally grouped by a key, and
// searchable through named indexes. Joiner input slots name it in
// "WindowRef", window deleters in theirs.
//
//   <Primitive Name="W" xsi:type="WindowPrimitiveType">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <GroupBy><Key .../></GroupBy>                 only with a key
//     <Interval xsi:type="..." .../>                 required
//     <Indexes><Index .../> ...</Indexes>            only with indexes
//   </Primitive>
//
// Only this order reads: a "GroupBy" after the interval, or one written
// empty, fails the read ("expected end element is not found", "expected
// start element is not found"). The interval comes from the interval
// registry by its xsi:type ("can't create object with given xsi type").
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Window Primitive", the full name) added last):
//   the base check, an interval (2203 "Window Interval"), the interval's own
//   check, one input slot (2207), one output slot (2208), input and output
//   alike (2213, the own name), every index's own check, a group-by key over
//   the input (2216).
// GetInterval and writing without interval throw "interval is not set";
// GetInputTupleDescriptor throws "exactly one input slot is expected" unless
// there is one input slot; GetWindowIndex throws "can't find named object".
//
// Copies share the interval, the key and the indexes. The views handed out
// are borrowed: valid while the window holds what they show.
// Threads: no lock; one thread at a time uses a window.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_window_index.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_window_index_query.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_window_interval.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_window_types.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types>
class CpxPrimitive_Window : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using TupleDescriptor = typename Types::QueryProcessorTypes::TupleDescriptor;
  using Window = typename Types::Window;
  using Interval = typename Types::Interval;
  using Index = typename Types::Index;
  using TupleKey = typename Types::TupleKey;
  using IndexesList = XmlTypedObjectsList<Index, Window, XmlPtrObject, XmlTypedObjectsList_Traits<Index, Window, XmlPtrObject>>;

  // No interval, no indexes, an empty group-by key locating its descriptor
  // through the window.
  CpxPrimitive_Window(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType), m_group_by(new TupleKey(this)) {}
  CpxPrimitive_Window(const CpxPrimitive_Window&) = default;
  CpxPrimitive_Window& operator=(const CpxPrimitive_Window&) = default;

  // "WindowPrimitiveType", "GroupBy" and "Indexes" in the CPX namespace.
  static XmlQName GetWindowType() { return CpxElementName("WindowPrimitiveType"); }
  static XmlQName GetGroupByName() { return CpxElementName("GroupBy"); }
  static XmlQName GetIndexesListName() { return CpxElementName("Indexes"); }

  bool HasInterval() const { return static_cast<bool>(m_interval); }
  PtrView<Interval> GetInterval() const {
    EnsureInterval();
    return PtrView<Interval>(m_interval.Get());
  }
  // Shares the interval; its parent stays what it was built with.
  void SetInterval(PtrView<Interval> interval) { m_interval = interval; }

  // True when the key has a descriptor and a field.
  bool HasGroupByKey() const { return !m_group_by->IsEmpty(); }
  PtrView<const TupleKey> GetGroupByKey() const { return PtrView<const TupleKey>(m_group_by.Get()); }
  // Shares the key, which must not be null.
  void SetGroupByKey(PtrView<TupleKey> key) { m_group_by = key; }

  bool HasIndexes() const { return m_indexes.GetSize() > 0; }
  IndexesList& GetIndexes() { return m_indexes; }
  const IndexesList& GetConstIndexes() const { return m_indexes; }
  // Case ignored; Find gives an empty view, Get throws "can't find named
  // object" ("name").
  PtrView<Index> FindWindowIndex(const std::string& name) const { return m_indexes.FindObjectByName(name); }
  PtrView<Index> GetWindowIndex(const std::string& name) const { return m_indexes.GetObjectByName(name); }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const {
    return cpx_primitive::SingleInputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Window Primitive", [this] {
      PrimitiveBase::EnsureValid();
      if (!m_interval) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Window Interval"; }
      }
      m_interval->EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
      m_indexes.EnsureValid();
      cpx_primitive::CheckGroupByKey(*this, *m_group_by, GetInputTupleDescriptor());
    });
  }

  // The name, the interval's line, then whether it is indexed and grouped.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    if (m_interval) m_interval->AppendDotLabelInfo(label);
    label += HasIndexes() ? "\\nIndexed" : "\\nNon-Indexed";
    if (HasGroupByKey()) label += " Grouped";
    attributes = "shape=polygon,sides=4,skew=.4";
  }

 protected:
  // Releases the key, the indexes, then the interval.
  ~CpxPrimitive_Window() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    cpx_primitive::ReadKeyElement(context, GetGroupByName(), *m_group_by);
    context.EnsureStartElement(Interval::GetElementName());
    m_interval = Interval::CreateFromFactory(static_cast<Window*>(this), context.ReadXsiType());
    m_interval->XmlRead(context);
    if (context.IsStartElement(GetIndexesListName())) {
      m_indexes.XmlRead(context, static_cast<Window*>(this), GetIndexesListName());
    }
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    PrimitiveBase::DoWriteContent(context);
    cpx_primitive::WriteKeyElement(context, GetGroupByName(), *m_group_by);
    EnsureInterval();
    m_interval->XmlWrite(context);
    if (HasIndexes()) m_indexes.XmlWrite(context, GetIndexesListName());
  }

 private:
  void EnsureInterval() const {
    if (!m_interval) {
      QZ_LOG_THROW(this, "interval is not set", Error) {}
    }
  }

  Ptr<Interval> m_interval;
  IndexesList m_indexes;
  Ptr<TupleKey> m_group_by;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowInterval<CpxWindowPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowInterval_DynamicView<CpxWindowPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT
    CpxWindowInterval_Sized<CpxWindowPrimitiveTypes_Basic, CpxSlidingByTimeIntervalKind>;
extern template class QZ_XML_PARSER_EXPORT
    CpxWindowInterval_Sized<CpxWindowPrimitiveTypes_Basic, CpxFixedByTimeIntervalKind>;
extern template class QZ_XML_PARSER_EXPORT
    CpxWindowInterval_Sized<CpxWindowPrimitiveTypes_Basic, CpxFixedByRowsIntervalKind>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowInterval_SlidingByTimeByRows<CpxWindowPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowInterval_SlidingByRows<CpxWindowPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowInterval_SlidingByField<CpxWindowPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowIndexQuery<CpxWindowPrimitiveTypes_Basic>;

}  // namespace qz

#endif
