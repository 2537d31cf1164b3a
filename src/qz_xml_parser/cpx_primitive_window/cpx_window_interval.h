#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_INTERVAL_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_INTERVAL_H

// A window's interval: which rows the window keeps. The element "Interval"
// of the window, whose xsi:type picks the kind from the interval registry:
//
//   <Interval xsi:type="SlidingByRowsWindowIntervalType" KeepWindowData="false"
//             IntervalSize="10" Sorted="true" Reverse="true" Distinct="true">
//     <Key TupleDescriptorRef="In"><FieldRef Name="Size"/></Key>     sorted only
//   </Interval>
//
//   kind (xsi:type)                          attributes
//   DynamicViewWindowIntervalType            -
//   SlidingByRowsWindowIntervalType          IntervalSize (rows), Sorted, Reverse, Distinct; "Key"
//   SlidingByTimeWindowIntervalType          IntervalSize (microseconds)
//   FixedByTimeWindowIntervalType            IntervalSize, IntervalStart (written when above 0)
//   FixedByRowsWindowIntervalType            IntervalSize (rows)
//   SlidingByTimeByRowsWindowIntervalType    IntervalSize, RowsSize
//   SlidingByFieldIntervalType               IntervalField (always written)
//
// "KeepWindowData" (default true) is written only when false, the flags only
// when true. Times are signed microseconds read and written as unsigned
// 64-bit text; rows are unsigned 32-bit. Reading marks every size given, also
// an absent one (size 0).
//
// EnsureValid (the first failure is logged at level Error and thrown as
// qz::ExceptionType with QZ_SERVER_OBJECT_IS_NOT_VALID (the kind's text)
// added last): a size never given (2203 "Interval Size" / "Rows Size") or not
// above 0 (2252 with Value); sliding by rows: sorted needs a key with fields
// (2203 "Interval Sort Key"), valid, over the window's input (2206 "Interval
// Sort Key", "Input Window Tuple"); unsorted refuses a key, "Reverse" and
// "Distinct" (2203 "Sorting Flag" with Reason); sliding by field: the field
// is in the window's input (2242) with the day-to-second type (2242 with
// ExpectedType 6, GotType). The sorted and by-field checks ask the parent
// window: "parent object is not set" without one.
//
// Copies share the sort key. Threads: no lock; one thread at a time.

#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_window_types.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

// The interval registry of a bundle: xsi:type -> constructor (window, type).
template <class Types>
using CpxWindowIntervalRegistry = Factory_2<CpxWindowInterval<Types>, XmlQName, const Alias<typename Types::Window>&,
                                            const XmlQName&, NoOpMutex>;

template <class Types>
class CpxWindowInterval : public XmlSimpleObject<CpxWindowInterval<Types>, typename Types::Window, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxWindowInterval<Types>, typename Types::Window, XmlPtrObject>;

 public:
  using Window = typename Types::Window;

  // No type: only for intervals that are never written.
  explicit CpxWindowInterval(const Alias<Window>& parent) : Simple(parent) {}
  CpxWindowInterval(const Alias<Window>& parent, const XmlQName& xsiType) : Simple(parent), m_xsi_type(xsiType) {}
  CpxWindowInterval(const CpxWindowInterval&) = default;
  CpxWindowInterval& operator=(const CpxWindowInterval&) = default;

  // "Interval" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("Interval"); }

  // The kind registered under the type, with the window as parent; throws
  // "can't create object with given xsi type" ("ns_uri", "local_name").
  static Ptr<CpxWindowInterval> CreateFromFactory(const Alias<Window>& parent, const XmlQName& xsiType) {
    return Ptr<CpxWindowInterval>(
        cpx_primitive::CreateRegisteredKind<CpxWindowIntervalRegistry<Types>>(xsiType, parent, xsiType));
  }

  const XmlQName& GetXsiType() const { return m_xsi_type; }
  bool GetKeepWindowData() const { return m_keep_window_data; }
  void SetKeepWindowData(bool keep) { m_keep_window_data = keep; }

  // The engine's questions; each kind answers with a constant.
  virtual bool CanDropGroupBy() const { return false; }
  virtual bool CanDropTuples() const { return false; }
  // Appends the kind's line (a DOT line break first) to the window's label.
  virtual void AppendDotLabelInfo(std::string& label) const = 0;

 protected:
  ~CpxWindowInterval() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Simple::DoReadAttributes(context);
    m_keep_window_data = context.ReadBoolAttribute(KeepWindowDataName(), true);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    Simple::DoWriteAttributes(context);
    context.WriteXsiType(m_xsi_type);
    if (!m_keep_window_data) context.WriteBoolAttribute(KeepWindowDataName(), false);
  }

  // Runs the kind's rules; a failure is thrown on with
  // QZ_SERVER_OBJECT_IS_NOT_VALID (objectType) added.
  template <class Checks>
  void CheckInterval(const char* objectType, Checks&& checks) const {
    try {
      checks();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, true) { log["ObjectType"] = objectType; }
    }
  }

  // The attribute names of the kinds.
  static XmlQName IntervalSizeName() { return CpxAttributeName("IntervalSize"); }

 private:
  static XmlQName KeepWindowDataName() { return CpxAttributeName("KeepWindowData"); }

  XmlQName m_xsi_type;
  bool m_keep_window_data = true;
};

// ---- No size

template <class Types>
class CpxWindowInterval_DynamicView : public CpxWindowInterval<Types> {
  using Base = CpxWindowInterval<Types>;

 public:
  using Window = typename Types::Window;

  CpxWindowInterval_DynamicView(const Alias<Window>& parent, const XmlQName& xsiType) : Base(parent, xsiType) {}
  CpxWindowInterval_DynamicView(const CpxWindowInterval_DynamicView&) = default;
  CpxWindowInterval_DynamicView& operator=(const CpxWindowInterval_DynamicView&) = default;

  static XmlQName GetIntervalType() { return CpxElementName("DynamicViewWindowIntervalType"); }

  bool CanDropGroupBy() const override { return true; }
  bool CanDropTuples() const override { return true; }
  void AppendDotLabelInfo(std::string& label) const override { label += "\\nDynamic View"; }

 protected:
  ~CpxWindowInterval_DynamicView() override = default;
};

// ---- One size: sliding by time, fixed by time (with a start), fixed by rows

template <class Types, class Kind>
class CpxWindowInterval_Sized : public CpxWindowInterval<Types> {
  using Base = CpxWindowInterval<Types>;

 public:
  using Window = typename Types::Window;
  using Size = typename Kind::Size;
  using Value = typename Size::Value;

  // Size 0, not given; start 0.
  CpxWindowInterval_Sized(const Alias<Window>& parent, const XmlQName& xsiType) : Base(parent, xsiType) {}
  CpxWindowInterval_Sized(const CpxWindowInterval_Sized&) = default;
  CpxWindowInterval_Sized& operator=(const CpxWindowInterval_Sized&) = default;

  static XmlQName GetIntervalType() { return CpxElementName(Kind::kTypeName); }

  Value GetIntervalSize() const { return m_size.Get(); }
  // Marks the size given.
  void SetIntervalSize(Value size) { m_size.Set(size); }
  // Fixed by time: never checked; written only when above 0.
  long long GetIntervalStart() const
    requires(Kind::kHasStart)
  {
    return m_start;
  }
  void SetIntervalStart(long long start)
    requires(Kind::kHasStart)
  {
    m_start = start;
  }

  void EnsureValid() const override {
    this->CheckInterval(Kind::kObjectType, [this] { m_size.template Check<Kind>(*this, "Interval Size"); });
  }

  bool CanDropGroupBy() const override { return Kind::kCanDropGroupBy; }
  bool CanDropTuples() const override { return Kind::kCanDropTuples; }
  void AppendDotLabelInfo(std::string& label) const override {
    label += Kind::kLabel;
    label += std::to_string(m_size.Get());
  }

 protected:
  ~CpxWindowInterval_Sized() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Base::DoReadAttributes(context);
    m_size.Read(context, Base::IntervalSizeName());
    if constexpr (Kind::kHasStart) m_start = cpx_primitive::TimeSize::Read(context, IntervalStartName());
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    Base::DoWriteAttributes(context);
    m_size.Write(context, Base::IntervalSizeName());
    if constexpr (Kind::kHasStart) {
      if (m_start > 0) cpx_primitive::TimeSize::Write(context, IntervalStartName(), m_start);
    }
  }

 private:
  static XmlQName IntervalStartName() { return CpxAttributeName("IntervalStart"); }

  cpx_primitive::GivenSize<Size> m_size;
  long long m_start = 0;
};

struct CpxSlidingByTimeIntervalKind {
  using Size = cpx_primitive::TimeSize;
  static constexpr const char* kTypeName = "SlidingByTimeWindowIntervalType";
  static constexpr const char* kObjectType = "Time Sliding Window Interval";
  static constexpr const char* kLabel = "\\nSlidingTime=";
  static constexpr bool kHasStart = false;
  static constexpr bool kCanDropGroupBy = true;
  static constexpr bool kCanDropTuples = false;
  static const LogMessageDefinition& InvalidSize() { return QZ_SERVER_WINDOW_INVALID_INTERVAL(); }
};

struct CpxFixedByTimeIntervalKind : CpxSlidingByTimeIntervalKind {
  static constexpr const char* kTypeName = "FixedByTimeWindowIntervalType";
  static constexpr const char* kObjectType = "Time Fixed Window Interval";
  static constexpr const char* kLabel = "\\nJumpingTime=";
  static constexpr bool kHasStart = true;
  static constexpr bool kCanDropTuples = true;
};

struct CpxFixedByRowsIntervalKind : CpxSlidingByTimeIntervalKind {
  using Size = cpx_primitive::RowsSize;
  static constexpr const char* kTypeName = "FixedByRowsWindowIntervalType";
  static constexpr const char* kObjectType = "Rows Fixed Window Interval";
  static constexpr const char* kLabel = "\\nJumpingRows=";
  static constexpr bool kCanDropGroupBy = false;
  static constexpr bool kCanDropTuples = true;
};

template <class Types>
using CpxWindowInterval_SlidingByTime = CpxWindowInterval_Sized<Types, CpxSlidingByTimeIntervalKind>;
template <class Types>
using CpxWindowInterval_FixedByTime = CpxWindowInterval_Sized<Types, CpxFixedByTimeIntervalKind>;
template <class Types>
using CpxWindowInterval_FixedByRows = CpxWindowInterval_Sized<Types, CpxFixedByRowsIntervalKind>;

// ---- Sliding by time and by rows at once

template <class Types>
class CpxWindowInterval_SlidingByTimeByRows : public CpxWindowInterval<Types> {
  using Base = CpxWindowInterval<Types>;

 public:
  using Window = typename Types::Window;

  CpxWindowInterval_SlidingByTimeByRows(const Alias<Window>& parent, const XmlQName& xsiType)
      : Base(parent, xsiType) {}
  CpxWindowInterval_SlidingByTimeByRows(const CpxWindowInterval_SlidingByTimeByRows&) = default;
  CpxWindowInterval_SlidingByTimeByRows& operator=(const CpxWindowInterval_SlidingByTimeByRows&) = default;

  static XmlQName GetIntervalType() { return CpxElementName("SlidingByTimeByRowsWindowIntervalType"); }

  long long GetIntervalSize() const { return m_size.Get(); }
  void SetIntervalSize(long long size) { m_size.Set(size); }
  unsigned int GetRowsSize() const { return m_rows.Get(); }
  void SetRowsSize(unsigned int rows) { m_rows.Set(rows); }

  void EnsureValid() const override {
    this->CheckInterval(CpxSlidingByTimeIntervalKind::kObjectType, [this] {
      m_size.template Check<CpxSlidingByTimeIntervalKind>(*this, "Interval Size");
      m_rows.template Check<CpxSlidingByTimeIntervalKind>(*this, "Rows Size");
    });
  }

  void AppendDotLabelInfo(std::string& label) const override {
    label += "\\nSlidingTimeRows=" + std::to_string(m_size.Get()) + "," + std::to_string(m_rows.Get());
  }

 protected:
  ~CpxWindowInterval_SlidingByTimeByRows() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Base::DoReadAttributes(context);
    m_size.Read(context, Base::IntervalSizeName());
    m_rows.Read(context, RowsSizeName());
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    Base::DoWriteAttributes(context);
    m_size.Write(context, Base::IntervalSizeName());
    m_rows.Write(context, RowsSizeName());
  }

 private:
  static XmlQName RowsSizeName() { return CpxAttributeName("RowsSize"); }

  cpx_primitive::GivenSize<cpx_primitive::TimeSize> m_size;
  cpx_primitive::GivenSize<cpx_primitive::RowsSize> m_rows;
};

// ---- Sliding by rows, optionally sorted by a key

template <class Types>
class CpxWindowInterval_SlidingByRows : public CpxWindowInterval<Types> {
  using Base = CpxWindowInterval<Types>;

 public:
  using Window = typename Types::Window;
  using TupleKey = typename Types::TupleKey;

  // Size 0 not given, unsorted, an empty sort key locating its descriptor
  // through the window.
  CpxWindowInterval_SlidingByRows(const Alias<Window>& parent, const XmlQName& xsiType)
      : Base(parent, xsiType), m_sort_key(new TupleKey(Locator(parent))) {}
  CpxWindowInterval_SlidingByRows(const CpxWindowInterval_SlidingByRows&) = default;
  CpxWindowInterval_SlidingByRows& operator=(const CpxWindowInterval_SlidingByRows&) = default;

  static XmlQName GetIntervalType() { return CpxElementName("SlidingByRowsWindowIntervalType"); }

  unsigned int GetIntervalSize() const { return m_size.Get(); }
  void SetIntervalSize(unsigned int size) { m_size.Set(size); }
  bool GetSorted() const { return m_sorted; }
  void SetSorted(bool sorted) { m_sorted = sorted; }
  bool GetReverse() const { return m_reverse; }
  void SetReverse(bool reverse) { m_reverse = reverse; }
  bool GetDistinct() const { return m_distinct; }
  void SetDistinct(bool distinct) { m_distinct = distinct; }
  // Borrowed: valid while the interval holds the key.
  PtrView<TupleKey> GetSortByKey() const { return PtrView<TupleKey>(m_sort_key.Get()); }
  // Shares the key and makes the interval sorted.
  void SetSortByKey(PtrView<TupleKey> key) {
    m_sort_key = key;
    m_sorted = true;
  }

  void EnsureValid() const override {
    this->CheckInterval("Rows Sliding Window Interval", [this] {
      m_size.template Check<CpxSlidingByTimeIntervalKind>(*this, "Interval Size");
      if (m_sorted) {
        CheckSortKey();
      } else {
        CheckUnsorted();
      }
    });
  }

  // "SlidingRows=" and the size, "Sorted" right after it when sorted.
  void AppendDotLabelInfo(std::string& label) const override {
    label += "\\nSlidingRows=" + std::to_string(m_size.Get());
    if (m_sorted) label += "Sorted";
  }

 protected:
  ~CpxWindowInterval_SlidingByRows() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Base::DoReadAttributes(context);
    m_size.Read(context, Base::IntervalSizeName());
    m_sorted = context.ReadBoolAttribute(SortedName(), false);
    m_reverse = context.ReadBoolAttribute(ReverseName(), false);
    m_distinct = context.ReadBoolAttribute(DistinctName(), false);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    Base::DoWriteAttributes(context);
    m_size.Write(context, Base::IntervalSizeName());
    if (m_sorted) context.WriteBoolAttribute(SortedName(), true);
    if (m_reverse) context.WriteBoolAttribute(ReverseName(), true);
    if (m_distinct) context.WriteBoolAttribute(DistinctName(), true);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadContent(context);
    if (!context.IsStartElement(TupleKey::GetElementName())) return;
    if (!m_sort_key) m_sort_key = new TupleKey(Locator(Alias<Window>(this->GetParent())));
    m_sort_key->XmlRead(context);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoWriteContent(context);
    if (m_sort_key && !m_sort_key->IsEmpty()) m_sort_key->XmlWrite(context);
  }

 private:
  static XmlQName SortedName() { return CpxAttributeName("Sorted"); }
  static XmlQName ReverseName() { return CpxAttributeName("Reverse"); }
  static XmlQName DistinctName() { return CpxAttributeName("Distinct"); }
  static Alias<typename Types::ObjectsLocator> Locator(const Alias<Window>& window) {
    return Alias<typename Types::ObjectsLocator>(window.Get());
  }

  // A sorted interval needs a key with fields: one without would be written
  // as "Sorted" alone and read back without its descriptor.
  void CheckSortKey() const {
    if (!m_sort_key || m_sort_key->GetFieldsSize() == 0) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Interval Sort Key"; }
    }
    m_sort_key->EnsureValid();
    const auto input = this->GetParent()->GetInputTupleDescriptor();
    if (m_sort_key->GetTupleDescriptor()->Compare(PtrView<const CpxTupleDescriptor>(input.Get())) != 0) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECTS_DO_NOT_MATCH, Error) {
        log["ObjectType1"] = "Interval Sort Key";
        log["ObjectType2"] = "Input Window Tuple";
      }
    }
  }

  void CheckUnsorted() const {
    const char* reason = nullptr;
    if (m_sort_key && !m_sort_key->IsEmpty()) {
      reason = "Sort Key is set";
    } else if (m_reverse) {
      reason = "Reverse Sorting Flag is set";
    } else if (m_distinct) {
      reason = "Distinct Sorting Flag is set";
    }
    if (reason != nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) {
        log["ObjectType"] = "Sorting Flag";
        log["Reason"] = reason;
      }
    }
  }

  cpx_primitive::GivenSize<cpx_primitive::RowsSize> m_size;
  Ptr<TupleKey> m_sort_key;
  bool m_sorted = false;
  bool m_reverse = false;
  bool m_distinct = false;
};

// ---- Sliding by a day-to-second interval field of the input

template <class Types>
class CpxWindowInterval_SlidingByField : public CpxWindowInterval<Types> {
  using Base = CpxWindowInterval<Types>;

 public:
  using Window = typename Types::Window;

  // The empty field name.
  CpxWindowInterval_SlidingByField(const Alias<Window>& parent, const XmlQName& xsiType) : Base(parent, xsiType) {}
  CpxWindowInterval_SlidingByField(const CpxWindowInterval_SlidingByField&) = default;
  CpxWindowInterval_SlidingByField& operator=(const CpxWindowInterval_SlidingByField&) = default;

  static XmlQName GetIntervalType() { return CpxElementName("SlidingByFieldIntervalType"); }

  const std::string& GetIntervalFieldName() const { return m_field; }
  void SetIntervalFieldName(const std::string& name) { m_field = name; }

  void EnsureValid() const override {
    this->CheckInterval("Field Sliding Window Interval", [this] {
      const Window* window = this->GetParent();
      cpx_primitive::CheckIntervalField(this, window->GetInputTupleDescriptor(), window->GetName(), m_field);
    });
  }

  bool CanDropGroupBy() const override { return true; }
  void AppendDotLabelInfo(std::string& label) const override { label += "\\nSlidingField=" + m_field; }

 protected:
  ~CpxWindowInterval_SlidingByField() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Base::DoReadAttributes(context);
    m_field = context.ReadAttribute(IntervalFieldName(), std::string());
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    EnsureCpxXmlText(this, "Interval", m_field, "field name", m_field);
    Base::DoWriteAttributes(context);
    context.WriteAttribute(IntervalFieldName(), m_field);
  }

 private:
  static XmlQName IntervalFieldName() { return CpxAttributeName("IntervalField"); }

  std::string m_field;
};

}  // namespace qz

#endif
