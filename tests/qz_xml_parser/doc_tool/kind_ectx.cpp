// "ectx": one expression context of the runtime, whose operators are the
// runtime's own classes, so "validate" runs each operator's checks. Its host
// answers every lookup with null (no descriptors by name, window storages,
// sequences or credentials) and groups nothing.
#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {

class NullHost : public qz::CpxExpressionContextParent_Engine {
 public:
  qz::PtrView<qz::CpxTupleDescriptor> FindTupleDescriptor(const std::string&) const override { return {}; }
  qz::Ptr<const qz::CpxTuplesStorage> FindTuplesStorage(const std::string&) override { return {}; }
  qz::PtrView<const qz::CpxTupleKey_Engine> GetContextGroupByKey() const override { return {}; }
  bool CheckWorkingThread() const override { return true; }
  qz::PtrView<qz::CpxNextvalStorage> GetNextvalStorage() const override { return {}; }
  qz::PtrView<const qz::QZAuthenticationToken> GetExpressionAuthenticationToken() const override { return {}; }
};

const qz_doc_tool::KindRegistrar kEngineContext("ectx", [] {
  // Outlives every context the tool makes.
  static NullHost host;
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxExpressionContext_Engine("", &host));
});

}  // namespace
