#ifndef QZ_TESTS_CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_ENGINE_TEST_SUPPORT_H
#define QZ_TESTS_CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_ENGINE_TEST_SUPPORT_H

// What the runtime's tests share: a host, descriptors and tuples built in
// memory, contexts read from XML text, and four small operators of their own
// (registered in the operator factory by RegisterTestOperators):
//
//   "TestCopy"   output 0 = input 0 (null when input 0 has no tuple or value)
//   "TestCount"  counts its executions in its state; output 0 = the count
//   "TestJump"   jumps to the position held by input 0 (no jump for null)
//   "TestFail"   throws "test operator failed"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"

namespace qz_engine_test {

using qz::CpxExpressionContext_Engine;
using qz::CpxExpressionEvaluator_Engine;
using qz::CpxExpressionOperator_Engine;
using qz::CpxTuple;
using qz::CpxTupleDescriptor;
using qz::CpxTupleKey_Engine;
using qz::Ptr;
using qz::PtrView;

inline qz::XmlQName CpxName(const char* local) { return qz::XmlQName(local, qz::GetCpxNamespaceUri(), ""); }

// The namespaces of a context element.
inline std::string Namespaces() {
  return "xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
}

// A descriptor with fields (name, field type local name).
inline Ptr<CpxTupleDescriptor> MakeDescriptor(const std::string& name,
                                              std::initializer_list<std::pair<const char*, const char*>> fields) {
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor(name));
  for (const auto& [field, type] : fields) descriptor->AddTupleField(descriptor->CreateTupleField(field, CpxName(type)));
  return descriptor;
}

// A positive tuple of the descriptor with the texts as values (nullptr: null).
inline Ptr<CpxTuple> MakeTuple(PtrView<const CpxTupleDescriptor> descriptor, std::initializer_list<const char*> texts) {
  Ptr<CpxTuple> tuple = descriptor->CreateDefaultTuple();
  tuple->RemoveAllFields();
  unsigned int i = 0;
  for (const char* text : texts) tuple->SetFieldValue(i++, text);
  return tuple;
}

// A tuple of the one-field descriptor whose value is given as bytes: the
// stored byte of a boolean, the characters of a string (zero bytes included),
// the text of any other type.
inline Ptr<CpxTuple> TupleOfBytes(PtrView<const CpxTupleDescriptor> descriptor, const std::string& type,
                                  const std::string& bytes) {
  Ptr<CpxTuple> tuple = descriptor->CreateDefaultTuple();
  if (type == "BooleanFieldType") {
    tuple->SetFieldValue(0, 1, reinterpret_cast<const unsigned char*>(bytes.data()));
  } else if (type == "StringFieldType") {
    qz::CpxTupleField_String::SetValue(tuple, 0, bytes.data(), static_cast<unsigned int>(bytes.size()));
  } else {
    tuple->SetFieldValue(0u, bytes.c_str());
  }
  return tuple;
}

// The value of an integer field; "null" when it has none.
inline std::string IntegerText(PtrView<const CpxTuple> tuple, unsigned int i) {
  int value = 0;
  if (!qz::CpxTupleField_Integer::GetValue(tuple, i, value)) return "null";
  return std::to_string(value);
}

// A host that has no storages, sequences or credentials. Its group-by key and
// its descriptors (found by name, ASCII case ignored) are the test's.
class TestHost : public qz::CpxExpressionContextParent_Engine {
 public:
  Ptr<CpxTupleKey_Engine> key;
  std::vector<Ptr<CpxTupleDescriptor>> descriptors;

  PtrView<CpxTupleDescriptor> FindTupleDescriptor(const std::string& name) const override {
    for (const auto& descriptor : descriptors) {
      if (qz::CaseInsensitiveEqual(descriptor->GetName(), name)) return PtrView<CpxTupleDescriptor>(descriptor.Get());
    }
    return PtrView<CpxTupleDescriptor>();
  }
  Ptr<const qz::CpxTuplesStorage> FindTuplesStorage(const std::string&) override {
    return Ptr<const qz::CpxTuplesStorage>();
  }
  PtrView<const CpxTupleKey_Engine> GetContextGroupByKey() const override {
    return PtrView<const CpxTupleKey_Engine>(key.Get());
  }
  bool CheckWorkingThread() const override { return true; }
  PtrView<qz::CpxNextvalStorage> GetNextvalStorage() const override { return PtrView<qz::CpxNextvalStorage>(); }
  PtrView<const qz::QZAuthenticationToken> GetExpressionAuthenticationToken() const override {
    return PtrView<const qz::QZAuthenticationToken>();
  }
};

// A context of the host read from the element's content (lists, operators,
// labels) and checked.
inline Ptr<CpxExpressionContext_Engine> ReadContext(TestHost* host, const std::string& content) {
  Ptr<CpxExpressionContext_Engine> context(new CpxExpressionContext_Engine("", host));
  context->XmlReadFromBuffer("<ExpressionContext " + Namespaces() + " Name=\"test\">" + content + "</ExpressionContext>",
                             "test.xml");
  context->EnsureValid();
  return context;
}

// ---- The test operators

class CopyOperator : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static qz::XmlQName GetOperatorType() { return CpxName("TestCopy"); }
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    unsigned int out = 0;
    PtrView<CpxTuple> output = GetOutputTupleField(evaluator, 0, out);
    unsigned int in = 0;
    PtrView<CpxTuple> input = GetInputTupleField(evaluator, 0, in);
    unsigned int size = 0;
    const unsigned char* value = input ? input->GetFieldValue(in, size) : nullptr;
    if (value != nullptr) {
      output->SetFieldValue(out, size, value);
    } else {
      output->ClearFieldValue(out);
    }
  }
};

class CountState : public qz::CpxExpressionOperatorState_Engine {
 public:
  int count = 0;
  bool RestoreFromPersistentStorage(PtrView<qz::CpxPersistentStorageMessage_Put>, unsigned int) override {
    return false;
  }
  void ResetState() override { count = 0; }
};

class CountOperator : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static qz::XmlQName GetOperatorType() { return CpxName("TestCount"); }
  // How often CreateState ran, in all instances.
  static int& StatesMade() {
    static int made = 0;
    return made;
  }
  Ptr<qz::CpxExpressionOperatorState_Engine> CreateState() const override {
    ++StatesMade();
    return Ptr<qz::CpxExpressionOperatorState_Engine>(new CountState());
  }
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override {
    Ptr<CountState> state = evaluator->GetOperatorState<CountState>(position);
    ++state->count;
    unsigned int out = 0;
    PtrView<CpxTuple> output = GetOutputTupleField(evaluator, 0, out);
    qz::CpxTupleField_Integer::SetValue(output, out, state->count);
  }
};

class JumpOperator : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static qz::XmlQName GetOperatorType() { return CpxName("TestJump"); }
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    unsigned int in = 0;
    PtrView<CpxTuple> input = GetInputTupleField(evaluator, 0, in);
    int target = 0;
    if (input && qz::CpxTupleField_Integer::GetValue(input, in, target)) {
      evaluator->SetNextOperator(static_cast<unsigned int>(target));
    }
  }
};

class FailOperator : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static qz::XmlQName GetOperatorType() { return CpxName("TestFail"); }
  void Execute(PtrView<CpxExpressionEvaluator_Engine>, unsigned int) const override {
    QZ_LOG_THROW(this, "test operator failed", Error) {}
  }
};

// Puts the four in the operator factory (again: the last registration wins).
inline void RegisterTestOperators() {
  using Factory = qz::CpxExpressionOperatorFactory_Engine;
  Factory* factory = Factory::Get();
  factory->Register(CopyOperator::GetOperatorType(), Factory::MakeConstructor<CopyOperator>());
  factory->Register(CountOperator::GetOperatorType(), Factory::MakeConstructor<CountOperator>());
  factory->Register(JumpOperator::GetOperatorType(), Factory::MakeConstructor<JumpOperator>());
  factory->Register(FailOperator::GetOperatorType(), Factory::MakeConstructor<FailOperator>());
}

// One "TupleFieldRef" element.
inline std::string Ref(const char* kind, const char* tuple, const char* field) {
  return std::string("<TupleFieldRef xsi:type=\"") + kind + "TupleFieldRefType\" TupleRef=\"" + tuple +
         "\" FieldRef=\"" + field + "\"/>";
}

// One "Operator" element with its parameter lists (empty lists left out).
inline std::string Op(const char* name, const char* type, const std::string& inputs, const std::string& outputs) {
  std::string text = std::string("<Operator Name=\"") + name + "\" xsi:type=\"" + type + "\">";
  if (!inputs.empty()) text += "<InputParameters>" + inputs + "</InputParameters>";
  if (!outputs.empty()) text += "<OutputParameters>" + outputs + "</OutputParameters>";
  return text + "</Operator>";
}

}  // namespace qz_engine_test

#endif
