#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_INDEX_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_INDEX_H

// A named index of a window: a key over the window's input tuples, which
// index queries of joiners and window deleters look rows up by. One "Index"
// in the window's "Indexes":
//
//   <Index Name="bySymbol" xsi:type="EqualWindowIndexType" PreserveEntranceOrder="true">
//     <Key TupleDescriptorRef="In"><FieldRef Name="Symbol"/></Key>
//   </Index>
//
// The xsi:type names the kind (CpxWindowIndexTypes); every kind is the same
// class here, keeping its type: the index registry of this library is empty,
// so any type reads. "PreserveEntranceOrder" (default false) is written only
// when true; the "Key" is required both ways. Names are XML names, compared
// without regard to case in the window's list.
//
// There is no key after construction: GetIndexKey makes an empty one (it
// needs the window), GetConstIndexKey throws.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "index key is null"           GetConstIndexKey and writing without a key
//   "parent object is not set"    GetIndexKey (without a key) and EnsureValid without a window
//   "malformed name"              reading or writing a name that is not an XML name ("name")
//   "window index type is not set"  writing an index without xsi:type ("name")
// EnsureValid: no key (2203 "Indx Key"), the key's own check, the window's
// input slot 0 ("index out of range"), its descriptor equal to the key's
// (2222); every failure is thrown on with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Window Index", the index's name) added.
//
// Copies share the key. Threads: no lock; one thread at a time.

#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_window_types.h"
#include "qz_xml_parser/expression/cpx_expression.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types>
class CpxWindowIndex
    : public XmlTypedObject<typename Types::Index, typename Types::Window, XmlPtrObject, XsdNameTraits,
                            XmlNamedObject<typename Types::Index, typename Types::Window, XmlPtrObject, XsdNameTraits>> {
  using Typed = XmlTypedObject<typename Types::Index, typename Types::Window, XmlPtrObject, XsdNameTraits,
                               XmlNamedObject<typename Types::Index, typename Types::Window, XmlPtrObject, XsdNameTraits>>;

 public:
  using Window = typename Types::Window;
  using Index = typename Types::Index;
  using TupleKey = typename Types::TupleKey;

  // No key, entrance order not preserved; the name is not checked.
  CpxWindowIndex(const std::string& name, const Alias<Window>& window) : Typed(name, window) {}
  CpxWindowIndex(const std::string& name, const Alias<Window>& window, const XmlQName& xsiType)
      : Typed(name, window, xsiType) {}
  CpxWindowIndex(const CpxWindowIndex&) = default;
  CpxWindowIndex& operator=(const CpxWindowIndex&) = default;

  // "Index" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("Index"); }

  // Borrowed views, valid while the index holds the key. GetIndexKey first
  // makes an empty key locating its descriptor through the window.
  PtrView<TupleKey> GetIndexKey() {
    if (!m_key) m_key = new TupleKey(Alias<typename Types::ObjectsLocator>(this->GetParent()));
    return PtrView<TupleKey>(m_key.Get());
  }
  PtrView<const TupleKey> GetConstIndexKey() const {
    if (!m_key) {
      QZ_LOG_THROW(this, "index key is null", Error) {}
    }
    return PtrView<const TupleKey>(m_key.Get());
  }
  bool HasIndexKey() const { return static_cast<bool>(m_key); }
  // Shares the key; an empty view leaves the index without key.
  void SetIndexKey(PtrView<TupleKey> key) { m_key = key; }

  bool IsPreserveEntranceOrder() const { return m_preserve_entrance_order; }
  void SetPreserveEntranceOrder(bool preserve) { m_preserve_entrance_order = preserve; }

  void EnsureValid() const override {
    try {
      if (!m_key) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Indx Key"; }
      }
      m_key->EnsureValid();
      const auto input = this->GetParent()->GetInputSlot(0u)->GetTupleDescriptor();
      if (input->Compare(PtrView<const CpxTupleDescriptor>(m_key->GetTupleDescriptor().Get())) != 0) {
        QZ_LOG_THROW(this, QZ_SERVER_WINDOW_INPUT_TUPLES_DO_NOT_INDEX_TUPLE, Error) {}
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Window Index";
        log["ObjectName"] = this->GetName();
      }
    }
  }

 protected:
  ~CpxWindowIndex() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoReadAttributes(context);
    m_preserve_entrance_order = context.ReadBoolAttribute(PreserveEntranceOrderName(), false);
  }
  void DoReadContent(XmlReaderContext& context) override {
    Typed::DoReadContent(context);
    context.EnsureStartElement(TupleKey::GetElementName());
    GetIndexKey()->XmlRead(context);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!this->GetName().empty()) Typed::EnsureNameValid(this->GetName());
    // The reader needs the type to make the index.
    if (this->GetXsiType().GetLocalName().empty()) {
      QZ_LOG_THROW(this, "window index type is not set", Error) { log["name"] = this->GetName(); }
    }
    Typed::DoWriteAttributes(context);
    if (m_preserve_entrance_order) context.WriteBoolAttribute(PreserveEntranceOrderName(), true);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    Typed::DoWriteContent(context);
    GetConstIndexKey()->XmlWrite(context);
  }

 private:
  static XmlQName PreserveEntranceOrderName() { return CpxAttributeName("PreserveEntranceOrder"); }

  Ptr<TupleKey> m_key;
  bool m_preserve_entrance_order = false;
};

extern template class QZ_XML_PARSER_EXPORT CpxWindowIndex<CpxWindowPrimitiveTypes_Basic>;

// This library's index: every kind of index, by its xsi:type.
class QZ_XML_PARSER_EXPORT CpxWindowIndex_Basic : public CpxWindowIndex<CpxWindowPrimitiveTypes_Basic> {
  using Base = CpxWindowIndex<CpxWindowPrimitiveTypes_Basic>;

 public:
  // Defined with the window, which they need complete.
  CpxWindowIndex_Basic(const std::string& name, const Alias<Window>& window);
  CpxWindowIndex_Basic(const std::string& name, const Alias<Window>& window, const XmlQName& xsiType);
  CpxWindowIndex_Basic(const CpxWindowIndex_Basic&) = default;
  CpxWindowIndex_Basic& operator=(const CpxWindowIndex_Basic&) = default;

  // The kind registered under the type in the index registry; without one
  // (the library registers none), a plain index keeping the type. Never
  // fails for the type.
  static Ptr<CpxWindowIndex_Basic> CreateFromFactory(const std::string& name, const Alias<Window>& window,
                                                      const XmlQName& xsiType);

 protected:
  ~CpxWindowIndex_Basic() override;
};

}  // namespace qz

#endif
