#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_system/qz_logging.h"

namespace qz {

CpxExpressionOperator_Engine::CpxExpressionOperator_Engine(const std::string& name,
                                                           const Alias<CpxExpressionContext_Engine>& parent)
    : CpxExpressionOperator(name, parent) {}

CpxExpressionOperator_Engine::CpxExpressionOperator_Engine(const std::string& name,
                                                           const Alias<CpxExpressionContext_Engine>& parent,
                                                           const XmlQName& type)
    : CpxExpressionOperator(name, parent, type) {}

CpxExpressionOperator_Engine::CpxExpressionOperator_Engine(const CpxExpressionOperator_Engine& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxExpressionOperator(other) {}

CpxExpressionOperator_Engine::~CpxExpressionOperator_Engine() = default;

Ptr<CpxExpressionOperator_Engine> CpxExpressionOperator_Engine::CreateFromFactory(
    const std::string& name, const Alias<CpxExpressionContext_Engine>& parent, const XmlQName& type) {
  CpxExpressionOperator_Engine* op = nullptr;
  if (CpxExpressionOperatorFactory_Engine* factory = CpxExpressionOperatorFactory_Engine::Get()) {
    op = factory->Create(type, name, parent, type);
  }
  if (op == nullptr) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
      log["ns_uri"] = type.GetNsUri();
      log["local_name"] = type.GetLocalName();
    }
  }
  return Ptr<CpxExpressionOperator_Engine>(op);
}

Ptr<CpxExpressionOperatorState_Engine> CpxExpressionOperator_Engine::CreateState() const {
  return Ptr<CpxExpressionOperatorState_Engine>();
}

bool CpxExpressionOperator_Engine::CheckAllFieldsAvailable(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                           const ParameterList& parameters) {
  for (unsigned int i = 0; i < parameters.GetSize(); ++i) {
    unsigned int field = 0;
    PtrView<CpxTuple> tuple = parameters.GetObjectByPos(i)->GetTupleField(evaluator, field);
    if (!tuple || !tuple->HasFieldValue(field)) return false;
  }
  return true;
}

}  // namespace qz
