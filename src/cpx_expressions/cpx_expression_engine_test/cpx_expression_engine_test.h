#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_TEST_CPX_EXPRESSION_ENGINE_TEST_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_TEST_CPX_EXPRESSION_ENGINE_TEST_H

// The expression test harness: XML suites that run one expression program
// over the tuples of each test and check its outputs.
//
//   <TestSuite Name="s" PersistentStorage="MEMORY">     (CPX namespace)
//     <ExpressionContext ...>...</ExpressionContext>    the program
//     <Tests>
//       <Test Name="t1" ReloadContext="true">
//         <InputTuples><Tuple>...</Tuple></InputTuples>  fed in, by position
//         <OutputTuples>...</OutputTuples>               expected (optional)
//         <VariableInputTuples>...</VariableInputTuples> variables before
//         <VariableOutputTuples>...</VariableOutputTuples> and after (both or
//       </Test>                                          neither)
//     </Tests>
//   </TestSuite>
//
// The i-th tuple of a list takes the i-th descriptor of the matching list of
// the program (inputs, outputs, variables). Test names are unique in a suite
// without regard to case; the suite's name is an XML name (or empty) and
// names its store. Writing writes all four lists of every test, "ReloadContext"
// only when true and "PersistentStorage" only when set.
//
// Running (Execute): tests run in order in one context, a fresh copy of the
// program at the first test and at every test marked ReloadContext; the
// operators' state carries over between the tests of one context. With
// "PersistentStorage" every new context closes the store ("storage/" + the
// suite's name, under the current folder; emptied at the first test of a
// run), reopens it and restores the context from it, so a ReloadContext test
// checks that state survives a restart. After each test the outputs are
// compared (CompareResults; a negative run counts differences), stored as the
// new expected outputs (StoreResults) or left alone.
//
// Failures are logged at level Error and thrown as qz::ExceptionType: the
// reader's messages for a malformed document; "Duplicate object: '{name}' at
// line {line} in file {file}" for test names met twice; "malformed name" for
// a suite name that is not an XML name; "index out of range" ("index") for
// more tuples than descriptors; the comparison's messages (below); and the
// verdicts "\tPositive TESTS FAILED", "\tNegative TESTS FAILED" and
// "\tNegative test succeeded - there was an error.".
//
// Threads: a suite and its tests are used by one thread at a time; the
// native-test registry locks itself.

#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_mux/qz_persistence_cache.h"
#include "qz_mux/qz_queue_mgr.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_list.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

class CpxExpressionContext_Test;
class CpxExpressionContext_TestSuite;

// ---- The tuple lists of a test

// What a list reads its tuples against: a descriptor list of the program,
// borrowed for the reading.
class QZ_EXPRESSIONS_EXPORT CpxExpressionTestTuplesList_CreateParam : public PtrTarget_Basic {
 public:
  using Descriptors = CpxExpressionContext_Engine::TupleDescriptorList;

  explicit CpxExpressionTestTuplesList_CreateParam(const Descriptors& descriptors) : m_descriptors(&descriptors) {}
  ~CpxExpressionTestTuplesList_CreateParam() override = default;

  const Descriptors& GetDescriptors() const { return *m_descriptors; }

 private:
  const Descriptors* m_descriptors;
};

template <class Tuple, class CreateParam>
struct CpxExpressionTestTuplesList_Traits {
  // A positive tuple of the descriptor at the position, stamped now, with no
  // value; "index out of range" past the descriptors.
  static Ptr<CpxTuple> CreateObject(XmlReaderContext& context, CreateParam* param, unsigned int position) {
    context.EnsureStartElement(CpxTuple::GetElementName());
    const auto& descriptor = param->GetDescriptors().GetObjectByPos(position);
    Ptr<CpxTuple> tuple(
        new Tuple(PtrView<const ControlMessage>(descriptor.Get()), QZ_Now(), descriptor->CalculateTupleMinimumSize()));
    tuple->RemoveAllFields();
    return tuple;
  }
  // 0 for the same tuple (or both empty), an empty one first, else the
  // tuples' own order.
  static int CompareObjects(const Ptr<CpxTuple>& a, const Ptr<CpxTuple>& b) {
    if (a.Get() == b.Get()) return 0;
    if (!a) return 1;
    if (!b) return -1;
    return a->Compare(PtrView<const CpxTuple>(b.Get()));
  }
};

// Copies share the tuples.
class QZ_EXPRESSIONS_EXPORT CpxExpressionTestTuplesList
    : public XmlPtrObjectsList<CpxTuple, CpxExpressionTestTuplesList_CreateParam, CpxTuple,
                               CpxExpressionTestTuplesList_Traits<CpxTuple_Writable,
                                                                  CpxExpressionTestTuplesList_CreateParam>> {
 public:
  using Traits = CpxExpressionTestTuplesList_Traits<CpxTuple_Writable, CpxExpressionTestTuplesList_CreateParam>;
  using Base = XmlPtrObjectsList<CpxTuple, CpxExpressionTestTuplesList_CreateParam, CpxTuple, Traits>;

  // Tuple by tuple (CompareObjects); a shorter list first.
  int Compare(const Base& other) const override;
  // The list element with its tuples read against the descriptors; an empty
  // element leaves the list as it is.
  using Base::XmlRead;
  void XmlRead(XmlReaderContext& context, const CpxExpressionTestTuplesList_CreateParam::Descriptors& descriptors,
               const XmlQName& name);
};

// ---- A test

class QZ_EXPRESSIONS_EXPORT CpxExpressionContext_Test
    : public XmlNamedObject<CpxExpressionContext_Test, CpxExpressionContext_TestSuite, XmlPtrObject, XsdNameTraits> {
 public:
  using Simple = XmlSimpleObject<CpxExpressionContext_Test, CpxExpressionContext_TestSuite, XmlPtrObject>;
  using Named = XmlNamedObject<CpxExpressionContext_Test, CpxExpressionContext_TestSuite, XmlPtrObject, XsdNameTraits>;
  using TuplesList = CpxExpressionTestTuplesList;

  // The name as given (test names follow no name rule); four empty lists.
  CpxExpressionContext_Test(const std::string& name, CpxExpressionContext_TestSuite* suite);
  // Shares the tuples of the source.
  CpxExpressionContext_Test(const CpxExpressionContext_Test& other);
  CpxExpressionContext_Test& operator=(const CpxExpressionContext_Test& other);

  static XmlQName GetElementName();
  static XmlQName GetInputTuplesName();
  static XmlQName GetOutputTuplesName();
  static XmlQName GetVariablesInputTuplesName();
  static XmlQName GetVariablesOutputTuplesName();

  TuplesList& GetInputTuples() { return m_inputs; }
  const TuplesList& GetInputTuples() const { return m_inputs; }
  TuplesList& GetOutputTuples() { return m_outputs; }
  const TuplesList& GetOutputTuples() const { return m_outputs; }
  // The variables the program starts from; a run changes them in place.
  TuplesList& GetVariableTuples() { return m_variables; }
  const TuplesList& GetVariableTuples() const { return m_variables; }
  TuplesList& GetVariableResultTuples() { return m_variable_results; }
  const TuplesList& GetVariableResultTuples() const { return m_variable_results; }
  bool IsReloadContext() const { return m_reload_context; }
  void SetReloadContext(bool reload) { m_reload_context = reload; }

  // Returns when the outputs and the variables are the expected ones (tuple by
  // tuple, timestamps ignored). Throws QZ_SERVER_EXPRESSION_OUTPUT_RESULT_
  // SIZES_DO_NOT_MATCH ("test_name", "expected_size", "actual_size"); "tuples
  // do not match" or "variable tuples do not match" ("test_name", "pos") after
  // printing both tuples on standard output; "index out of range" ("index")
  // when the expected variables run out.
  void CompareResults(PtrView<const CpxTuplesList> actual) const;
  // The number of output positions that differ; throws only the sizes message.
  unsigned int CompareNegativeResults(PtrView<const CpxTuplesList> actual) const;
  // The actual tuples (shared, not copied) become the expected outputs.
  void StoreResults(PtrView<const CpxTuplesList> actual);

 protected:
  ~CpxExpressionContext_Test() override;

  // "ReloadContext"; the name came with the element (the tests list read it).
  void DoReadAttributes(XmlReaderContext& context) override;
  // The lists, against the descriptors of the suite's program.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // The number of expected outputs; throws the sizes message unless the
  // actual list has as many.
  unsigned int CheckOutputSize(PtrView<const CpxTuplesList> actual) const;

  TuplesList m_inputs;
  TuplesList m_outputs;
  TuplesList m_variables;
  TuplesList m_variable_results;
  bool m_reload_context = false;
};

// ---- Views of the test being run, as the runtime takes tuples

// The test's input tuples; null test outside a run.
class QZ_EXPRESSIONS_EXPORT CpxTuplesList_TestInputTuples : public CpxTuplesList {
 public:
  explicit CpxTuplesList_TestInputTuples(PtrView<const CpxExpressionContext_Test> test = {}) : m_test(test.Get()) {}
  CpxTuplesList_TestInputTuples(const CpxTuplesList_TestInputTuples& other) : CpxTuplesList(), m_test(other.m_test) {}
  CpxTuplesList_TestInputTuples& operator=(const CpxTuplesList_TestInputTuples& other) {
    m_test = other.m_test;
    return *this;
  }
  ~CpxTuplesList_TestInputTuples() override = default;

  // Throws "index out of range" ("index") past the list.
  PtrView<CpxTuple> GetObjectByPos(unsigned int pos) const override;
  unsigned int GetSize() const override;
  void SetTest(PtrView<const CpxExpressionContext_Test> test) { m_test = test.Get(); }
  void ClearTest() { m_test = nullptr; }

 protected:
  virtual const CpxExpressionTestTuplesList& List() const;

  const CpxExpressionContext_Test* m_test;
};

// The test's variable tuples (VariableInputTuples).
class QZ_EXPRESSIONS_EXPORT CpxTuplesList_TestVariableTuples : public CpxTuplesList_TestInputTuples {
 public:
  using CpxTuplesList_TestInputTuples::CpxTuplesList_TestInputTuples;

 protected:
  const CpxExpressionTestTuplesList& List() const override;
};

// ---- Native tests: a body in code that fills the output tuples itself

class QZ_EXPRESSIONS_EXPORT CpxExpressionContext_NativeTest : public PtrTarget_Basic {
 public:
  CpxExpressionContext_NativeTest() = default;
  CpxExpressionContext_NativeTest(const CpxExpressionContext_NativeTest&) : PtrTarget_Basic() {}
  CpxExpressionContext_NativeTest& operator=(const CpxExpressionContext_NativeTest&) { return *this; }
  ~CpxExpressionContext_NativeTest() override = default;

  // Writes the field values of the outputs (one default tuple per output
  // descriptor, all fields absent) for the test's inputs.
  virtual void RunTest(PtrView<const CpxTuplesList> inputs, PtrView<CpxTuplesList_Vector> outputs) = 0;

  // A new native test of the class registered under the name (a test program
  // registers with QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::CpxExpression
  // Context_NativeTest, std::string, qz::Mutex>), Class, "name")); empty when
  // none is. Thread-safe.
  static Ptr<CpxExpressionContext_NativeTest> Get(const std::string& name);
};

template <>
struct FactoryOf<CpxExpressionContext_NativeTest, std::string> {
  using type = Factory_0<CpxExpressionContext_NativeTest, std::string, Mutex>;
};

// ---- The suite

class QZ_EXPRESSIONS_EXPORT CpxExpressionContext_TestSuite
    : public XmlNamedObject<CpxExpressionContext_TestSuite, AliasTarget, XmlPtrObject, XsdNameTraits>,
      public CpxExpressionContextParent_Engine {
 public:
  using Named = XmlNamedObject<CpxExpressionContext_TestSuite, AliasTarget, XmlPtrObject, XsdNameTraits>;
  using TestsList = XmlNamedObjectsList<CpxExpressionContext_Test, CpxExpressionContext_TestSuite, XmlPtrObject>;

  enum PostExecuteOperation { PostExecute_None = 0, PostExecute_Compare = 1, PostExecute_Store = 2 };

  // The name as given; an empty program "exp_context" hosted by the suite.
  explicit CpxExpressionContext_TestSuite(const std::string& name = std::string(),
                                          const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Shares the program, the views, the tests and the store.
  CpxExpressionContext_TestSuite(const CpxExpressionContext_TestSuite& other);
  CpxExpressionContext_TestSuite& operator=(const CpxExpressionContext_TestSuite& other);

  static XmlQName GetElementName();
  static XmlQName GetTestsListName();
  // "storage": the folder of the stores, under the current folder.
  static std::string GetTestStorageFolder() { return "storage"; }

  // The program every run copies.
  PtrView<CpxExpressionContext_Engine> GetContext() const { return m_context; }
  TestsList& GetTests() { return m_tests; }
  const TestsList& GetTests() const { return m_tests; }
  const std::string& GetPersistentStorageType() const { return m_persistent_storage_type; }
  void SetPersistentStorageType(const std::string& type) { m_persistent_storage_type = type; }

  // Runs every test through the program and gives the verdict: returns for a
  // positive run without errors, throws otherwise (a negative run always
  // throws; its text says whether there were errors). Evaluation and
  // comparison failures are counted; StoreResults', context creation's and
  // the store's failures leave at once.
  void Execute(PostExecuteOperation op, bool positive);
  // Runs every test through the native test instead; the first failure
  // leaves.
  void Execute(PtrView<CpxExpressionContext_NativeTest> test, PostExecuteOperation op);

  // Closes the store when it is open.
  void PersistenceShutdown();
  // Restored records of the suite's own: none. Drops it; true.
  bool RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> message);

  // ---- The host side: nothing to offer.
  PtrView<CpxTupleDescriptor> FindTupleDescriptor(const std::string& name) const override;
  Ptr<const CpxTuplesStorage> FindTuplesStorage(const std::string& name) override;
  PtrView<const CpxTupleKey_Engine> GetContextGroupByKey() const override;
  bool CheckWorkingThread() const override { return true; }
  PtrView<CpxNextvalStorage> GetNextvalStorage() const override;
  PtrView<const QZAuthenticationToken> GetExpressionAuthenticationToken() const override;

 protected:
  ~CpxExpressionContext_TestSuite() override;

  // Opens the store unless open (action 1, an empty store, when first).
  void EnsurePersistentStorageManager(bool first);
  // One default tuple per output descriptor, all fields absent.
  PtrView<CpxTuplesList_Vector> GetNativeTestOutputTuples();

  void DoReadAttributes(XmlReaderContext& context) override;
  // The program (checked), then the tests.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // A new copy of the program, bound to the variable view and, with a
  // store, restored from it.
  Ptr<CpxExpressionContext_Engine> CreateContext(bool firstTest);

  Ptr<CpxExpressionContext_Engine> m_context;
  Ptr<CpxTuplesList_TestInputTuples> m_input_view;
  Ptr<CpxTuplesList_TestVariableTuples> m_variable_view;
  Ptr<CpxTuplesList_Vector> m_native_outputs;
  TestsList m_tests;
  std::string m_persistent_storage_type;
  Ptr<QueueManager> m_queue_manager;
  Ptr<CpxPersistentStorageManager> m_storage_manager;
  Ptr<CpxPersistentStorageBatch> m_storage_batch;
  CpxPersistentStorageKey m_storage_key;
  Ptr<CpxPersistentMessageCache> m_message_cache;
};

}  // namespace qz

#endif
