#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_WINDOW_INDEX_QUERY_DELETER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_WINDOW_INDEX_QUERY_DELETER_H

// A window deleter's index query: "IndexRef" names an index of the window
// the deleter deletes from. Required, and resolved while the query is read,
// against the windows read before the deleter; the name ignores case and is
// kept as given, so it is written back the same.
//
// Failures of SetIndex (and so of reading) are logged at level Error and
// thrown as qz::ExceptionType, leaving the query as it was:
//   "parent object is not set"   a query without deleter
//   QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Window Reference", the deleter's
//       window reference)        the deleter has no window
//   "index is not found"         ("primitive", "window_name", "index_name")
// Writing resolves the reference again, with the same failures (an index
// dropped from its window since would not read back); an empty reference
// fails with "can't write required attribute".
//
// Copies share the index and the key. Threads: no lock; one thread at a time.

#include <string>

#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"
#include "qz_xml_parser/cpx_primitive_window_control/cpx_window_control_types.h"

namespace qz {

template <class Types>
class CpxWindowIndexQuery_Deleter : public Types::IndexQuery {
  using Base = typename Types::IndexQuery;

 public:
  using Deleter = typename Types::Deleter;

  // Unresolved: no index name, no index.
  explicit CpxWindowIndexQuery_Deleter(const Alias<Deleter>& deleter)
      : Base(Alias<typename Types::ObjectsLocator>(deleter.Get())), m_deleter(deleter) {}
  CpxWindowIndexQuery_Deleter(const CpxWindowIndexQuery_Deleter&) = default;
  CpxWindowIndexQuery_Deleter& operator=(const CpxWindowIndexQuery_Deleter&) = default;

  const std::string& GetIndexRef() const { return m_index_ref; }

  using Base::SetIndex;
  void SetIndex(const std::string& indexRef) {
    const auto index = Resolve(indexRef);
    m_index_ref = indexRef;
    Base::SetIndex(index);
  }

 protected:
  ~CpxWindowIndexQuery_Deleter() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadAttributes(context);
    SetIndex(context.ReadRequiredAttribute(IndexRefName()));
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    EnsureCpxXmlText(this, "Index Query", m_index_ref, "index reference", m_index_ref);
    // Reading resolves the reference again: it must still name an index.
    if (!m_index_ref.empty()) Resolve(m_index_ref);
    Base::DoWriteAttributes(context);
    context.WriteRequiredAttribute(IndexRefName(), m_index_ref);
  }

 private:
  static XmlQName IndexRefName() { return CpxAttributeName("IndexRef"); }

  // The index the reference names now, with the failures of SetIndex.
  PtrView<typename Base::Index> Resolve(const std::string& indexRef) const {
    const Deleter* deleter = m_deleter.Get();
    if (deleter == nullptr) {
      QZ_LOG_THROW(this, XmlObject::msg_parent_not_set, Error) {}
    }
    const auto window = deleter->GetWindow();
    if (!window) {
      QZ_LOG_THROW(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error) {
        log["ObjectType"] = "Window Reference";
        log["ObjectName"] = deleter->GetWindowRef();
      }
    }
    const auto index = window->FindWindowIndex(indexRef);
    if (!index) {
      QZ_LOG_THROW(this, "index is not found", Error) {
        log["primitive"] = deleter->GetFullName();
        log["window_name"] = deleter->GetWindowRef();
        log["index_name"] = indexRef;
      }
    }
    return index;
  }

  Alias<Deleter> m_deleter;
  std::string m_index_ref;
};

}  // namespace qz

#endif
