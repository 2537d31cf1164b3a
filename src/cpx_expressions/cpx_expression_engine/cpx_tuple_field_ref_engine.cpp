#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_system/qz_logging.h"

namespace qz {

CpxTupleFieldRef_Engine::CpxTupleFieldRef_Engine(const Alias<CpxExpressionOperator_Engine>& parent)
    : CpxTupleFieldRef(parent) {}

CpxTupleFieldRef_Engine::CpxTupleFieldRef_Engine(const Alias<CpxExpressionOperator_Engine>& parent,
                                                 const XmlQName& type)
    : CpxTupleFieldRef(parent, type) {}

CpxTupleFieldRef_Engine::CpxTupleFieldRef_Engine(const CpxTupleFieldRef_Engine& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldRef(other), m_list_kind(other.m_list_kind) {}

CpxTupleFieldRef_Engine::~CpxTupleFieldRef_Engine() = default;

Ptr<CpxTupleFieldRef_Engine> CpxTupleFieldRef_Engine::CreateFromFactory(const Alias<CpxExpressionOperator_Engine>& parent,
                                                                        const XmlQName& type) {
  CpxTupleFieldRef_Engine* reference = nullptr;
  if (CpxTupleFieldRefFactory_Engine* factory = CpxTupleFieldRefFactory_Engine::Get()) {
    reference = factory->Create(type, parent, type);
  }
  if (reference == nullptr) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
      log["ns_uri"] = type.GetNsUri();
      log["local_name"] = type.GetLocalName();
    }
  }
  return Ptr<CpxTupleFieldRef_Engine>(reference);
}

#define QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS(Class, Template, Getter, Kind)                             \
  Class::Class(const Alias<CpxExpressionOperator_Engine>& parent, const XmlQName& type)                     \
      : Template(parent, type) {                                                                             \
    SetListKind(CpxTupleListKind::Kind);                                                                     \
  }                                                                                                          \
  Class::Class(const Class& other) : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), Template(other) {} \
  Class::~Class() = default;                                                                                 \
  PtrView<CpxTuple> Class::GetTupleField(PtrView<CpxExpressionEvaluator_Engine> evaluator,                  \
                                         unsigned int& fieldPos) const {                                     \
    fieldPos = GetTupleFieldPos();                                                                           \
    return evaluator->Getter(GetTuplePos());                                                                 \
  }

QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS(CpxInputTupleFieldRef_Engine, CpxInputTupleFieldRef, GetInputTuple, kInput)
QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS(CpxOutputTupleFieldRef_Engine, CpxOutputTupleFieldRef, GetOutputTuple,
                                           kOutput)
QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS(CpxConstantTupleFieldRef_Engine, CpxConstantTupleFieldRef,
                                           GetConstantTuple, kConstant)
QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS(CpxTemporaryTupleFieldRef_Engine, CpxTemporaryTupleFieldRef,
                                           GetTemporaryTuple, kTemporary)
QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS(CpxVariableTupleFieldRef_Engine, CpxVariableTupleFieldRef,
                                           GetVariableTuple, kVariable)

#undef QZ_TUPLE_FIELD_REF_ENGINE_KIND_DEFINITIONS

}  // namespace qz
