#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_JOINER_CONDITION_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_JOINER_CONDITION_H

// A joiner's condition context: an expression context that belongs to one
// input slot of the joiner (its slot name) or, with an empty slot name, is
// the joiner's default. A per-slot context holds at most one index query per
// input slot, into that slot's window, keyed by tuples of its own slot.
//
//   <ExpressionContext Name="c" SlotRef="left">      SlotRef always written
//     ... the expression context's content
//     <IndexQueries>                                   always written
//       <IndexQuery SlotRef="right" IndexRef="bySymbol">...</IndexQuery>
//     </IndexQueries>
//   </ExpressionContext>
//
// The query vector has one entry per input slot of the joiner when the
// context is made, and keeps that size.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Joiner")   GetJoiner without joiner
//   "index out of range"        GetQuery, AddQuery, SetQuery past the query vector ("index")
//   "can't find named object"   AddQuery, SetQuery: no input slot of the query's slot ("name")
//   "slot already has a query"  AddQuery on a taken place ("primitive",
//                               "expression_context", "slot_name", "query_slot_pos")
// EnsureValid: the expression context's check, a joiner (2203 "Joiner"); a
// default context holds no query (2204 "Default Expression Context Query",
// SlotName, QueryPos); a per-slot context's slot exists, and each query is
// valid with its key over the slot's tuple (2206 "Query Key Tuple", "Slot
// Tuple", SlotName, QueryPos). Every failure is thrown on with
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Joiner Expression Context", the
// context's name, SlotName) added.
//
// Copies share the queries. Threads: no lock; one thread at a time.

#include <string>
#include <vector>

#include "qz_xml_parser/cpx_primitive_joiner/cpx_window_index_query_joiner.h"

namespace qz {

template <class Types>
class CpxExpressionContext_JoinerCondition : public Types::ExpressionTypes::ExpressionContextType {
  using Context = typename Types::ExpressionTypes::ExpressionContextType;

 public:
  using Joiner = typename Types::Joiner;
  using JoinerQuery = typename Types::JoinerQuery;

  // No slot name; one empty query place per input slot of the joiner.
  CpxExpressionContext_JoinerCondition(const std::string& name, const Alias<Joiner>& joiner)
      : Context(name, Alias<typename Types::ObjectsLocator>(joiner.Get())),
        m_joiner(joiner),
        m_queries(joiner.Get() != nullptr ? joiner->GetConstInputSlots().GetSize() : 0) {}
  CpxExpressionContext_JoinerCondition(const CpxExpressionContext_JoinerCondition&) = default;
  CpxExpressionContext_JoinerCondition& operator=(const CpxExpressionContext_JoinerCondition&) = default;

  // "IndexQueries" in the CPX namespace.
  static XmlQName GetIndexQueriesListElement() { return CpxElementName("IndexQueries"); }

  std::string GetSlotName() const { return m_slot_name; }
  void SetSlotName(const std::string& name) { m_slot_name = name; }
  bool HasSlotName() const { return !m_slot_name.empty(); }

  PtrView<Joiner> GetJoiner() const {
    if (m_joiner.Get() == nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Joiner"; }
    }
    return PtrView<Joiner>(m_joiner.Get());
  }

  unsigned int GetQueryCount() const { return static_cast<unsigned int>(m_queries.size()); }
  // The query into input slot `position`'s window, or an empty view.
  PtrView<JoinerQuery> GetQuery(unsigned int position) const {
    CheckPosition(position);
    return PtrView<JoinerQuery>(m_queries[position].Get());
  }
  // At the place of the query's slot reference.
  void AddQuery(PtrView<JoinerQuery> query) {
    const unsigned int position = QueryPosition(*query);
    if (m_queries[position]) {
      QZ_LOG_THROW(this, "slot already has a query", Error) {
        log["primitive"] = GetJoiner()->GetFullName();
        log["expression_context"] = this->GetName();
        log["slot_name"] = m_slot_name;
        log["query_slot_pos"] = position;
      }
    }
    m_queries[position] = query;
  }
  void SetQuery(PtrView<JoinerQuery> query) { m_queries[QueryPosition(*query)] = query; }

  void EnsureValid() const override {
    try {
      Context::EnsureValid();
      const Joiner* joiner = GetJoiner().Get();
      if (!HasSlotName()) {
        for (unsigned int i = 0; i < m_queries.size(); ++i) {
          if (!m_queries[i]) continue;
          QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_ALREADY_SPECIFIED, Error) {
            log["ObjectType"] = "Default Expression Context Query";
            log["SlotName"] = m_slot_name;
            log["QueryPos"] = i;
          }
        }
        return;
      }
      const auto slotDescriptor = joiner->GetInputSlot(m_slot_name)->GetTupleDescriptor();
      for (unsigned int i = 0; i < m_queries.size(); ++i) {
        if (!m_queries[i]) continue;
        m_queries[i]->EnsureValid();
        const auto keyDescriptor = m_queries[i]->GetIndexQueryKey()->GetTupleDescriptor();
        if (keyDescriptor->Compare(PtrView<const CpxTupleDescriptor>(slotDescriptor.Get())) != 0) {
          QZ_LOG_THROW(this, QZ_SERVER_OBJECTS_DO_NOT_MATCH, Error) {
            log["ObjectType1"] = "Query Key Tuple";
            log["ObjectType2"] = "Slot Tuple";
            log["SlotName"] = m_slot_name;
            log["QueryPos"] = i;
          }
        }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Joiner Expression Context";
        log["ObjectName"] = this->GetName();
        log["SlotName"] = m_slot_name;
      }
    }
  }

 protected:
  ~CpxExpressionContext_JoinerCondition() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoReadAttributes(context);
    m_slot_name = context.ReadAttribute(SlotRefName(), std::string());
  }
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoReadContent(context);
    if (!context.IsStartElement(GetIndexQueriesListElement())) return;
    if (!context.IsEndElement()) {
      context.FindNextElement();
      while (context.IsStartElement(JoinerQuery::GetElementName())) {
        Ptr<JoinerQuery> query(new JoinerQuery(Alias<Joiner>(GetJoiner().Get())));
        query->XmlRead(context);
        AddQuery(query);
      }
      context.EnsureEndElement(GetIndexQueriesListElement());
    }
    context.FindNextElement();
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    EnsureCpxXmlText(this, "Joiner Expression Context", this->GetName(), "slot name", m_slot_name);
    Context::DoWriteAttributes(context);
    context.WriteAttribute(SlotRefName(), m_slot_name);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoWriteContent(context);
    context.WriteStartElement(GetIndexQueriesListElement());
    for (const Ptr<JoinerQuery>& query : m_queries) {
      if (query) query->XmlWrite(context);
    }
    context.WriteEndElement(std::string());
  }

 private:
  static XmlQName SlotRefName() { return CpxAttributeName("SlotRef"); }

  // The vector is sized once: a slot added to the joiner later has no place.
  void CheckPosition(unsigned int position) const {
    if (position >= m_queries.size()) {
      QZ_LOG_THROW(this, XmlObject::msg_index_out_of_range, Error) { log["index"] = position; }
    }
  }
  unsigned int QueryPosition(const JoinerQuery& query) const {
    const unsigned int position = GetJoiner()->GetInputSlotPos(query.GetSlotRef());
    CheckPosition(position);
    return position;
  }

  Alias<Joiner> m_joiner;
  std::string m_slot_name;
  std::vector<Ptr<JoinerQuery>> m_queries;
};

}  // namespace qz

#endif
