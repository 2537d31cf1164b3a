#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_DELETER_CONDITION_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_DELETER_CONDITION_H

// A window deleter's condition: an expression context that may hold one
// index query into the deleter's window, through which the rows to delete
// are found.
//
//   <ExpressionContext Name="c">
//     ... the expression context's content
//     <IndexQuery IndexRef="bySymbol">...</IndexQuery>      optional
//   </ExpressionContext>
//
// An "IndexQuery" written empty reads as no query.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Deleter")   GetWindowDeleter without deleter
// EnsureValid: the expression context's check, a deleter (2203
// "WindowDeleter"); a failure is thrown on with
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Deleter Expression Context", the
// context's name) added. The index query is not checked here.
//
// Copies share the query. Threads: no lock; one thread at a time.

#include <string>

#include "qz_xml_parser/cpx_primitive_window_control/cpx_window_index_query_deleter.h"

namespace qz {

template <class Types>
class CpxExpressionContext_DeleterCondition : public Types::ExpressionTypes::ExpressionContextType {
  using Context = typename Types::ExpressionTypes::ExpressionContextType;

 public:
  using Deleter = typename Types::Deleter;
  using DeleterQuery = typename Types::DeleterQuery;

  // No index query.
  CpxExpressionContext_DeleterCondition(const std::string& name, const Alias<Deleter>& deleter)
      : Context(name, Alias<typename Types::ObjectsLocator>(deleter.Get())), m_deleter(deleter) {}
  CpxExpressionContext_DeleterCondition(const CpxExpressionContext_DeleterCondition&) = default;
  CpxExpressionContext_DeleterCondition& operator=(const CpxExpressionContext_DeleterCondition&) = default;

  PtrView<Deleter> GetWindowDeleter() const {
    if (m_deleter.Get() == nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Deleter"; }
    }
    return PtrView<Deleter>(m_deleter.Get());
  }

  // Borrowed: valid while the condition holds the query; may be empty.
  PtrView<DeleterQuery> GetIndexQuery() const { return PtrView<DeleterQuery>(m_query.Get()); }
  void SetIndexQuery(PtrView<DeleterQuery> query) { m_query = query; }

  void EnsureValid() const override {
    try {
      Context::EnsureValid();
      if (m_deleter.Get() == nullptr) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "WindowDeleter"; }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Deleter Expression Context";
        log["ObjectName"] = this->GetName();
      }
    }
  }

 protected:
  ~CpxExpressionContext_DeleterCondition() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoReadAttributes(context);
  }
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoReadContent(context);
    if (!context.IsStartElement(DeleterQuery::GetElementName())) return;
    if (context.IsEndElement()) {
      context.FindNextElement();
      return;
    }
    Ptr<DeleterQuery> query(new DeleterQuery(Alias<Deleter>(GetWindowDeleter().Get())));
    query->XmlRead(context);
    m_query = query;
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoWriteAttributes(context);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Context::DoWriteContent(context);
    if (m_query) m_query->XmlWrite(context);
  }

 private:
  Alias<Deleter> m_deleter;
  Ptr<DeleterQuery> m_query;
};

}  // namespace qz

#endif
