#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_OPERATOR_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_OPERATOR_ENGINE_H

// The base of every operator the runtime runs: the document operator of
// cpx_expression_operator.h (name, type, parameter lists and their checks) over
// the runtime's bundle, plus evaluation:
//
//   Execute            the operator's step, called by the evaluator with itself
//                      and the operator's position; pure
//   CreateState        the per-evaluator state it keeps between executions
//                      (none here), reached through
//                      CpxExpressionEvaluator_Engine::GetOperatorState
//   Get{Input,Output}TupleField   the tuple and field position of a parameter
//
// An operator is shared, unchanged, by every evaluator of its context: all it
// keeps per group lives in its state, its tuples in the evaluator. To jump it
// calls the evaluator's SetNextOperator; otherwise the run goes on with the
// next position.
//
// A concrete operator registers a constructor (name, context, type) in the
// operator factory under its type name, with one static registration object
// of its own unit (level -499):
//
//   QZ_FACTORY_AUTO_REGISTER((qz::CpxExpressionOperatorFactory_Engine), MyOperator,
//                            MyOperator::GetOperatorType())
//
// Failures are logged at level Error and thrown as qz::ExceptionType: those of
// the document operator; "can't create object with given xsi type"
// ("ns_uri", "local_name") from CreateFromFactory; "index out of range"
// ("index") for a parameter index past its list.
//
// Threads: operators do not change while evaluators run them; Execute is const
// and keeps nothing. The factory locks its own mutex while it registers,
// removes or creates.

#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_state_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_field_ref_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_locks.h"
#include "qz_xml_parser/expression/cpx_expression_operator.h"

namespace qz {

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_Engine : public CpxExpressionOperator<CpxExpressionTypes_Engine> {
 public:
  // Without type.
  CpxExpressionOperator_Engine(const std::string& name, const Alias<CpxExpressionContext_Engine>& parent);
  // The form every registered constructor calls.
  CpxExpressionOperator_Engine(const std::string& name, const Alias<CpxExpressionContext_Engine>& parent,
                               const XmlQName& type);
  // Shares the parameter references with the source.
  CpxExpressionOperator_Engine(const CpxExpressionOperator_Engine& other);
  CpxExpressionOperator_Engine& operator=(const CpxExpressionOperator_Engine& other) = default;

  // The class registered under the type, made with the three arguments under
  // the factory's lock; throws "can't create object with given xsi type" when
  // none is registered (or the factory is not up).
  static Ptr<CpxExpressionOperator_Engine> CreateFromFactory(const std::string& name,
                                                             const Alias<CpxExpressionContext_Engine>& parent,
                                                             const XmlQName& type);

  // One step of the program for the evaluator; position is the operator's
  // own place in the context's operator list.
  virtual void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const = 0;
  // The state kept per evaluator; none here. Called once per evaluator, on the
  // operator's first GetOperatorState.
  virtual Ptr<CpxExpressionOperatorState_Engine> CreateState() const;

  // False at the first parameter of the list whose field has no value in the
  // evaluator's tuples (or has no tuple); true otherwise and for an empty list.
  static bool CheckAllFieldsAvailable(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                      const ParameterList& parameters);

 protected:
  ~CpxExpressionOperator_Engine() override;

  // The tuple of input parameter `index` in the evaluator (empty when the
  // evaluator holds none at its position) and, in fieldPos, the field's
  // position. Throws "index out of range" for an index past the inputs.
  PtrView<CpxTuple> GetInputTupleField(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                                       unsigned int& fieldPos) const {
    const CpxResolvedField f = ResolveInputField(evaluator, index);
    fieldPos = f.field;
    return PtrView<CpxTuple>(f.tuple);
  }
  // The same for output parameter `index`.
  PtrView<CpxTuple> GetOutputTupleField(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                                        unsigned int& fieldPos) const {
    const CpxResolvedField f = ResolveOutputField(evaluator, index);
    fieldPos = f.field;
    return PtrView<CpxTuple>(f.tuple);
  }
  // Input (output) parameter `index` as GetInputTupleField gives it, with the
  // tuple's writable form where the evaluator knows it: typed access through
  // CpxReadField/CpxWriteField without virtual calls. Throws as they do.
  [[gnu::always_inline]] CpxResolvedField ResolveInputField(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index) const {
    CpxResolvedField f;
    GetConstInputParameters().GetObjectByPos(index)->Resolve(evaluator, f);
    return f;
  }
  [[gnu::always_inline]] CpxResolvedField ResolveOutputField(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index) const {
    CpxResolvedField f;
    GetConstOutputParameters().GetObjectByPos(index)->Resolve(evaluator, f);
    return f;
  }
};

// The operator factory: type name -> operator class, made from the operator's
// name, its context and the type read.
using CpxExpressionOperatorFactory_Engine =
    Factory_3<CpxExpressionOperator_Engine, XmlQName, const std::string&, const Alias<CpxExpressionContext_Engine>&,
              const XmlQName&, Mutex>;

template <>
struct FactoryOf<CpxExpressionOperator_Engine, XmlQName> {
  using type = CpxExpressionOperatorFactory_Engine;
};

}  // namespace qz

#endif
