// The frame the operators share (class names, the missing-tuple failure), the
// no-operation operator and the registrations, one per class in the order the
// operator table gives them.
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/cpx_operators_stateful.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace qz {

std::string GetOperatorClassText(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                             std::free);
  return std::string("class ") + (status == 0 && name ? name.get() : type.name());
}

std::string GetOperatorClassName(const char* classText) {
  if (classText == nullptr) return "<none>";
  static const std::string kPrefix = "class CpxExpressionOperator_";
  std::string text(classText);
  const size_t found = text.find(kPrefix);
  if (found != std::string::npos) text.erase(found, kPrefix.size());
  return text;
}

std::string GetOperatorClassName(const CpxExpressionOperator_Engine& op) {
  return GetOperatorClassName(GetOperatorClassText(typeid(op)).c_str());
}

void ThrowCouldNotObtainTuple(const void* reporter, const std::string& className) {
  QZ_LOG_THROW(reporter, QZ_SERVER_COULD_NOT_OBTAIN_TUPLE, Error) { log["class_name"] = className; }
  QZ_UNREACHABLE();
}

}  // namespace qz

namespace qzi {

void CpxExpressionOperator_Noop_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 0) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_0_INPUT_0_OUTPUT) {}
  }
  if (GetConstOutputParameters().GetSize() != 0) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_0_INPUT_0_OUTPUT) {}
  }
}

void CpxExpressionOperator_Noop_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine>, unsigned int) const {}

}  // namespace qzi

// In the order of the operator table.
#define QZI_REGISTER(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::qzi::Class, ::qzi::Class::GetOperatorType())

QZI_REGISTER(CpxExpressionOperator_Noop_Engine)
QZI_REGISTER(CpxExpressionOperator_Goto_Engine)
QZI_REGISTER(CpxExpressionOperator_GotoLabel_Engine)
QZI_REGISTER(CpxExpressionOperator_IfTrueGoto_Engine)
QZI_REGISTER(CpxExpressionOperator_IfFalseGoto_Engine)
QZI_REGISTER(CpxExpressionOperator_IfTrueGotoLabel_Engine)
QZI_REGISTER(CpxExpressionOperator_IfFalseGotoLabel_Engine)
QZI_REGISTER(CpxExpressionOperator_IfTrueStop_Engine)
QZI_REGISTER(CpxExpressionOperator_IfFalseStop_Engine)
QZI_REGISTER(CpxExpressionOperator_IsEqualTuples_Engine)
QZI_REGISTER(CpxExpressionOperator_Undefine_Engine)
QZI_REGISTER(CpxExpressionOperator_IsDefined_Engine)
QZI_REGISTER(CpxExpressionOperator_IsUndefined_Engine)
QZI_REGISTER(CpxExpressionOperator_IfDefinedGotoLabel_Engine)
QZI_REGISTER(CpxExpressionOperator_IfUndefinedGotoLabel_Engine)
QZI_REGISTER(CpxExpressionOperator_CopyByRef_Engine)
QZI_REGISTER(CpxExpressionOperator_CopyTupleType_Engine)
QZI_REGISTER(CpxExpressionOperator_Accumulator_Count_Engine)
QZI_REGISTER(CpxExpressionOperator_Accumulator_CountRows_Engine)
QZI_REGISTER(CpxExpressionOperator_GetTimestamp_Engine)
QZI_REGISTER(CpxExpressionOperator_SetTimestamp_Engine)
QZI_REGISTER(CpxExpressionOperator_XPath_Engine)
QZI_REGISTER(CpxExpressionOperator_Prev_Engine)
QZI_REGISTER(CpxExpressionOperator_GetPrevTimestamp_Engine)
QZI_REGISTER(CpxExpressionOperator_First_Engine)
QZI_REGISTER(CpxExpressionOperator_GetFirstTimestamp_Engine)
QZI_REGISTER(CpxExpressionOperator_Last_Engine)
QZI_REGISTER(CpxExpressionOperator_GetLastTimestamp_Engine)
QZI_REGISTER(CpxExpressionOperator_IfTrueOrNullGoto_Engine)
QZI_REGISTER(CpxExpressionOperator_IfFalseOrNullGoto_Engine)
QZI_REGISTER(CpxExpressionOperator_IfTrueOrNullGotoLabel_Engine)
QZI_REGISTER(CpxExpressionOperator_IfFalseOrNullGotoLabel_Engine)
