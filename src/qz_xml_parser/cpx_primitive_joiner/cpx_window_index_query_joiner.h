#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_WINDOW_INDEX_QUERY_JOINER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_WINDOW_INDEX_QUERY_JOINER_H

// A joiner's index query: "SlotRef" names an input slot of the joiner, whose
// window must hold the index that "IndexRef" names. Both are required and
// resolved while the query is read ("IndexRef" is read first), against the
// slots, windows and indexes read before; names ignore case and are kept as
// they were given, so they are written back the same.
//
// Failures of SetIndex (and so of reading) are logged at level Error and
// thrown as qz::ExceptionType, leaving the query as it was:
//   "parent object is not set"   a query without joiner
//   "can't find named object"    no input slot of that name ("name")
//   QZ_SERVER_JOINER_INNER_INPUT_SLOT_NO_WINDOW (2219)   the slot has no
//       window (PrimitiveName, SlotName, QuerySlotName, QuerySlotPos)
//   "index is not found"         ("primitive", "query_slot_name",
//       "query_slot_pos", "window_name", "index_name")
// Writing resolves the references again, with the same failures (an index
// dropped from its window since would not read back); an empty reference
// fails with "can't write required attribute".
//
// Copies share the index and the key. Threads: no lock; one thread at a time.

#include <string>

#include "qz_xml_parser/cpx_primitive_joiner/cpx_joiner_types.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"

namespace qz {

template <class Types>
class CpxWindowIndexQuery_Joiner : public Types::IndexQuery {
  using Base = typename Types::IndexQuery;

 public:
  using Joiner = typename Types::Joiner;

  // Resolves the references when both are given.
  explicit CpxWindowIndexQuery_Joiner(const Alias<Joiner>& joiner, const std::string& slotRef = std::string(),
                                      const std::string& indexRef = std::string())
      : Base(Alias<typename Types::ObjectsLocator>(joiner.Get())), m_joiner(joiner) {
    if (!slotRef.empty() && !indexRef.empty()) SetIndex(slotRef, indexRef);
  }
  CpxWindowIndexQuery_Joiner(const CpxWindowIndexQuery_Joiner&) = default;
  CpxWindowIndexQuery_Joiner& operator=(const CpxWindowIndexQuery_Joiner&) = default;

  std::string GetSlotRef() const { return m_slot_ref; }
  std::string GetIndexRef() const { return m_index_ref; }

  using Base::SetIndex;
  void SetIndex(const std::string& slotRef, const std::string& indexRef) {
    const auto index = Resolve(slotRef, indexRef);
    m_slot_ref = slotRef;
    m_index_ref = indexRef;
    Base::SetIndex(index);
  }

 protected:
  ~CpxWindowIndexQuery_Joiner() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadAttributes(context);
    const std::string indexRef = context.ReadRequiredAttribute(IndexRefName());
    const std::string slotRef = context.ReadRequiredAttribute(SlotRefName());
    SetIndex(slotRef, indexRef);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    EnsureCpxXmlText(this, "Index Query", m_index_ref, "slot reference", m_slot_ref);
    EnsureCpxXmlText(this, "Index Query", m_index_ref, "index reference", m_index_ref);
    // Reading resolves the references again: they must still name an index.
    if (!m_slot_ref.empty() && !m_index_ref.empty()) Resolve(m_slot_ref, m_index_ref);
    Base::DoWriteAttributes(context);
    context.WriteRequiredAttribute(SlotRefName(), m_slot_ref);
    context.WriteRequiredAttribute(IndexRefName(), m_index_ref);
  }

 private:
  static XmlQName SlotRefName() { return CpxAttributeName("SlotRef"); }
  static XmlQName IndexRefName() { return CpxAttributeName("IndexRef"); }

  // The index the references name now, with the failures of SetIndex.
  PtrView<typename Base::Index> Resolve(const std::string& slotRef, const std::string& indexRef) const {
    const Joiner* joiner = m_joiner.Get();
    if (joiner == nullptr) {
      QZ_LOG_THROW(this, XmlObject::msg_parent_not_set, Error) {}
    }
    const unsigned int position = joiner->GetInputSlotPos(slotRef);
    const auto slot = joiner->GetInputSlot(position);
    const auto window = slot->GetWindow();
    if (!window) {
      QZ_LOG_THROW(this, QZ_SERVER_JOINER_INNER_INPUT_SLOT_NO_WINDOW, Error) {
        log["PrimitiveName"] = joiner->GetFullName();
        log["SlotName"] = slot->GetName();
        log["QuerySlotName"] = slotRef;
        log["QuerySlotPos"] = position;
      }
    }
    const auto index = window->FindWindowIndex(indexRef);
    if (!index) {
      QZ_LOG_THROW(this, "index is not found", Error) {
        log["primitive"] = joiner->GetFullName();
        log["query_slot_name"] = slotRef;
        log["query_slot_pos"] = position;
        log["window_name"] = window->GetFullName();
        log["index_name"] = indexRef;
      }
    }
    return index;
  }

  Alias<Joiner> m_joiner;
  std::string m_slot_ref;
  std::string m_index_ref;
};

}  // namespace qz

#endif
