#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLE_FIELD_REF_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLE_FIELD_REF_ENGINE_H

// The runtime's tuple field references: the document references of
// cpx_tuple_field_ref.h over the runtime's bundle, which resolve their names to
// a tuple position and a field position when read, and at run time give the
// evaluator's tuple at the tuple position with no lookup, lock or allocation:
//
//   CpxInputTupleFieldRef_Engine      "InputTupleFieldRefType"      the run's input tuples
//   CpxOutputTupleFieldRef_Engine     "OutputTupleFieldRefType"     the evaluator's output tuples
//   CpxConstantTupleFieldRef_Engine   "ConstantTupleFieldRefType"   the evaluator's constant tuples
//   CpxTemporaryTupleFieldRef_Engine  "TemporaryTupleFieldRefType"  the evaluator's temporary tuples
//   CpxVariableTupleFieldRef_Engine   "VariableTupleFieldRefType"   the context's variable tuples
//
// GetTupleField checks the tuple position against the list's size: past it
// (too few input tuples, position 1 of a one-tuple list) the view is empty.
// The field position is the caller's to keep below the tuple's field count; a
// reference resolved against the context whose descriptors built the
// evaluator's lists always is.
//
// The reference factory makes a kind from its type name while an operator's
// parameter list is read; the five kinds are registered from start-up (level
// -499) to shutdown.
//
// Failures are logged at level Error and thrown as qz::ExceptionType: those of
// the document reference, and "can't create object with given xsi type"
// ("ns_uri", "local_name") from CreateFromFactory.
//
// Threads: references do not change after reading; GetTupleField runs on the
// evaluator's thread without synchronisation. The factory locks its own mutex.

#include "cpx_expressions/cpx_expression_engine/cpx_expression_evaluator_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_resolved_field_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_locks.h"
#include "qz_xml_parser/expression/cpx_tuple_field_ref.h"

namespace qz {

class QZ_EXPRESSIONS_EXPORT CpxTupleFieldRef_Engine : public CpxTupleFieldRef<CpxExpressionTypes_Engine> {
 public:
  // No type; positions 0 and 0.
  explicit CpxTupleFieldRef_Engine(const Alias<CpxExpressionOperator_Engine>& parent = Alias<CpxExpressionOperator_Engine>());
  CpxTupleFieldRef_Engine(const Alias<CpxExpressionOperator_Engine>& parent, const XmlQName& type);
  CpxTupleFieldRef_Engine(const CpxTupleFieldRef_Engine& other);
  CpxTupleFieldRef_Engine& operator=(const CpxTupleFieldRef_Engine& other) = default;

  // The kind registered under the type, made with the parent and the type;
  // throws "can't create object with given xsi type" when none is.
  static Ptr<CpxTupleFieldRef_Engine> CreateFromFactory(const Alias<CpxExpressionOperator_Engine>& parent,
                                                        const XmlQName& type);

  // Sets fieldPos to the field position and gives the evaluator's tuple of the
  // reference's kind at the tuple position; empty past the list.
  virtual PtrView<CpxTuple> GetTupleField(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                          unsigned int& fieldPos) const = 0;

  // The list the reference names; kOther for a class of its own.
  CpxTupleListKind GetListKind() const { return m_list_kind; }
  // What GetTupleField gives, into f.tuple and f.field, and the writable form
  // of the tuple where the evaluator knows it (see ResolveTuple); for the
  // five kinds without a virtual call.
  [[gnu::always_inline]] void Resolve(PtrView<CpxExpressionEvaluator_Engine> evaluator, CpxResolvedField& f) const {
    if (m_list_kind == CpxTupleListKind::kOther) [[unlikely]] {
      unsigned int field = 0;
      f.tuple = GetTupleField(evaluator, field).Get();
      f.field = field;
      f.writable = nullptr;
      return;
    }
    f.field = GetTupleFieldPos();
    evaluator->ResolveTuple(m_list_kind, GetTuplePos(), f);
  }

 protected:
  ~CpxTupleFieldRef_Engine() override;
  // Set once by each kind's constructor.
  void SetListKind(CpxTupleListKind kind) { m_list_kind = kind; }

 private:
  CpxTupleListKind m_list_kind = CpxTupleListKind::kOther;
};

// The reference factory: type name -> kind, made from the parent operator and
// the type read.
using CpxTupleFieldRefFactory_Engine =
    Factory_2<CpxTupleFieldRef_Engine, XmlQName, const Alias<CpxExpressionOperator_Engine>&, const XmlQName&, Mutex>;

template <>
struct FactoryOf<CpxTupleFieldRef_Engine, XmlQName> {
  using type = CpxTupleFieldRefFactory_Engine;
};

#define QZ_TUPLE_FIELD_REF_ENGINE_KIND(Class, Template, TypeGetter)                                              \
  class QZ_EXPRESSIONS_EXPORT Class : public Template<CpxExpressionTypes_Engine> {                              \
   public:                                                                                                        \
    explicit Class(const Alias<CpxExpressionOperator_Engine>& parent = Alias<CpxExpressionOperator_Engine>(),    \
                   const XmlQName& type = TypeGetter());                                                          \
    Class(const Class& other);                                                                                    \
    Class& operator=(const Class& other) = default;                                                               \
    PtrView<CpxTuple> GetTupleField(PtrView<CpxExpressionEvaluator_Engine> evaluator,                            \
                                    unsigned int& fieldPos) const override;                                       \
                                                                                                                  \
   protected:                                                                                                     \
    ~Class() override;                                                                                            \
  };

QZ_TUPLE_FIELD_REF_ENGINE_KIND(CpxInputTupleFieldRef_Engine, CpxInputTupleFieldRef, GetInputTupleFieldRefType)
QZ_TUPLE_FIELD_REF_ENGINE_KIND(CpxOutputTupleFieldRef_Engine, CpxOutputTupleFieldRef, GetOutputTupleFieldRefType)
QZ_TUPLE_FIELD_REF_ENGINE_KIND(CpxConstantTupleFieldRef_Engine, CpxConstantTupleFieldRef,
                               GetConstantTupleFieldRefType)
QZ_TUPLE_FIELD_REF_ENGINE_KIND(CpxTemporaryTupleFieldRef_Engine, CpxTemporaryTupleFieldRef,
                               GetTemporaryTupleFieldRefType)
QZ_TUPLE_FIELD_REF_ENGINE_KIND(CpxVariableTupleFieldRef_Engine, CpxVariableTupleFieldRef,
                               GetVariableTupleFieldRefType)

#undef QZ_TUPLE_FIELD_REF_ENGINE_KIND

}  // namespace qz

#endif
