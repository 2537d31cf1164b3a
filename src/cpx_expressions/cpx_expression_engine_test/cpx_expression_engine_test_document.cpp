// The suite document: its tuple lists, tests and the suite as objects, read
// and written; the views of the running test; the native-test registry.
#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

namespace {

XmlQName CpxName(const char* local) { return XmlQName(local, GetCpxNamespaceUri(), ""); }
XmlQName Attribute(const char* local) { return XmlQName(local, "", ""); }

}  // namespace

// ---- Tuple lists

int CpxExpressionTestTuplesList::Compare(const Base& other) const {
  const auto& theirs = static_cast<const CpxExpressionTestTuplesList&>(other).m_items;
  if (m_items.size() != theirs.size()) return m_items.size() < theirs.size() ? 1 : -1;
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (const int order = Traits::CompareObjects(m_items[i], theirs[i])) return order;
  }
  return 0;
}

void CpxExpressionTestTuplesList::XmlRead(XmlReaderContext& context,
                                          const CpxExpressionTestTuplesList_CreateParam::Descriptors& descriptors,
                                          const XmlQName& name) {
  Ptr<CpxExpressionTestTuplesList_CreateParam> param(new CpxExpressionTestTuplesList_CreateParam(descriptors));
  Base::XmlRead(context, param.Get(), name);
}

// ---- Test

CpxExpressionContext_Test::CpxExpressionContext_Test(const std::string& name, CpxExpressionContext_TestSuite* suite)
    : Named(name, suite) {}

CpxExpressionContext_Test::CpxExpressionContext_Test(const CpxExpressionContext_Test& other) = default;
CpxExpressionContext_Test& CpxExpressionContext_Test::operator=(const CpxExpressionContext_Test& other) = default;
CpxExpressionContext_Test::~CpxExpressionContext_Test() = default;

XmlQName CpxExpressionContext_Test::GetElementName() { return CpxName("Test"); }
XmlQName CpxExpressionContext_Test::GetInputTuplesName() { return CpxName("InputTuples"); }
XmlQName CpxExpressionContext_Test::GetOutputTuplesName() { return CpxName("OutputTuples"); }
XmlQName CpxExpressionContext_Test::GetVariablesInputTuplesName() { return CpxName("VariableInputTuples"); }
XmlQName CpxExpressionContext_Test::GetVariablesOutputTuplesName() { return CpxName("VariableOutputTuples"); }

void CpxExpressionContext_Test::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // Past the name layer: the list took the name, and holds it unique.
  Simple::DoReadAttributes(context);
  m_reload_context = context.ReadBoolAttribute(Attribute("ReloadContext"), false);
}

void CpxExpressionContext_Test::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  const CpxExpressionContext_Engine& program = *GetParent()->GetContext();
  m_inputs.XmlRead(context, program.GetConstInputTupleDescriptors(), GetInputTuplesName());
  if (context.IsStartElement(GetOutputTuplesName())) {
    m_outputs.XmlRead(context, program.GetConstOutputTupleDescriptors(), GetOutputTuplesName());
  }
  if (context.IsStartElement(GetVariablesInputTuplesName())) {
    m_variables.XmlRead(context, program.GetConstVariableTupleDescriptors(), GetVariablesInputTuplesName());
    m_variable_results.XmlRead(context, program.GetConstVariableTupleDescriptors(), GetVariablesOutputTuplesName());
  }
}

void CpxExpressionContext_Test::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteAttributes(context);
  context.WriteRequiredAttribute(Attribute("Name"), GetName());
  if (m_reload_context) context.WriteBoolAttribute(Attribute("ReloadContext"), true);
}

void CpxExpressionContext_Test::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  m_inputs.XmlWrite(context, GetInputTuplesName());
  m_outputs.XmlWrite(context, GetOutputTuplesName());
  m_variables.XmlWrite(context, GetVariablesInputTuplesName());
  m_variable_results.XmlWrite(context, GetVariablesOutputTuplesName());
}

// ---- Views

const CpxExpressionTestTuplesList& CpxTuplesList_TestInputTuples::List() const { return m_test->GetInputTuples(); }

const CpxExpressionTestTuplesList& CpxTuplesList_TestVariableTuples::List() const {
  return m_test->GetVariableTuples();
}

PtrView<CpxTuple> CpxTuplesList_TestInputTuples::GetObjectByPos(unsigned int pos) const {
  return PtrView<CpxTuple>(List().GetObjectByPos(pos).Get());
}

unsigned int CpxTuplesList_TestInputTuples::GetSize() const { return List().GetSize(); }

// ---- Native tests

Ptr<CpxExpressionContext_NativeTest> CpxExpressionContext_NativeTest::Get(const std::string& name) {
  auto* factory = Factory<CpxExpressionContext_NativeTest, std::string>::Get();
  return Ptr<CpxExpressionContext_NativeTest>(factory == nullptr ? nullptr : factory->Create(name));
}

// ---- Suite

CpxExpressionContext_TestSuite::CpxExpressionContext_TestSuite(const std::string& name,
                                                               const Alias<AliasTarget>& parent)
    : Named(name, parent),
      m_context(new CpxExpressionContext_Engine("exp_context", static_cast<CpxExpressionContextParent_Engine*>(this))),
      m_input_view(new CpxTuplesList_TestInputTuples()),
      m_variable_view(new CpxTuplesList_TestVariableTuples()) {}

CpxExpressionContext_TestSuite::CpxExpressionContext_TestSuite(const CpxExpressionContext_TestSuite& other)
    : MultyThreadObject(),
      PtrTarget_MT(),
      AliasTarget(),
      Named(other),
      CpxExpressionContextParent_Engine(other),
      m_context(other.m_context),
      m_input_view(other.m_input_view),
      m_variable_view(other.m_variable_view),
      m_native_outputs(other.m_native_outputs),
      m_tests(other.m_tests),
      m_persistent_storage_type(other.m_persistent_storage_type),
      m_queue_manager(other.m_queue_manager),
      m_storage_manager(other.m_storage_manager),
      m_storage_batch(other.m_storage_batch),
      m_storage_key(other.m_storage_key),
      m_message_cache(other.m_message_cache) {}

CpxExpressionContext_TestSuite& CpxExpressionContext_TestSuite::operator=(const CpxExpressionContext_TestSuite& other) {
  Named::operator=(other);
  m_context = other.m_context;
  m_input_view = other.m_input_view;
  m_variable_view = other.m_variable_view;
  m_native_outputs = other.m_native_outputs;
  m_tests = other.m_tests;
  m_persistent_storage_type = other.m_persistent_storage_type;
  m_queue_manager = other.m_queue_manager;
  m_storage_manager = other.m_storage_manager;
  m_storage_batch = other.m_storage_batch;
  CpxPersistentStorageKey key(other.m_storage_key);
  m_storage_key.Swap(m_storage_key, key);
  m_message_cache = other.m_message_cache;
  return *this;
}

CpxExpressionContext_TestSuite::~CpxExpressionContext_TestSuite() {
  // The store goes before the queues it talks through.
  m_storage_batch.Reset();
  if (m_storage_manager) {
    m_storage_manager->Shutdown(true);
    m_storage_manager.Reset();
  }
  if (m_queue_manager) {
    m_queue_manager->Shutdown();
    m_queue_manager.Reset();
  }
  m_message_cache.Reset();
}

XmlQName CpxExpressionContext_TestSuite::GetElementName() { return CpxName("TestSuite"); }
XmlQName CpxExpressionContext_TestSuite::GetTestsListName() { return CpxName("Tests"); }

void CpxExpressionContext_TestSuite::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadAttributes(context);
  m_persistent_storage_type = context.ReadAttribute(Attribute("PersistentStorage"), std::string());
}

void CpxExpressionContext_TestSuite::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  m_context->XmlRead(context);
  // The tests are checked against the program: it must hold together first.
  m_context->EnsureValid();
  m_tests.XmlRead(context, this, GetTestsListName());
}

void CpxExpressionContext_TestSuite::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteAttributes(context);
  if (!m_persistent_storage_type.empty()) {
    context.WriteAttribute(Attribute("PersistentStorage"), m_persistent_storage_type);
  }
}

void CpxExpressionContext_TestSuite::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  m_context->XmlWrite(context);
  m_tests.XmlWrite(context, GetTestsListName());
}

PtrView<CpxTupleDescriptor> CpxExpressionContext_TestSuite::FindTupleDescriptor(const std::string&) const {
  return PtrView<CpxTupleDescriptor>();
}

Ptr<const CpxTuplesStorage> CpxExpressionContext_TestSuite::FindTuplesStorage(const std::string&) {
  return Ptr<const CpxTuplesStorage>();
}

PtrView<const CpxTupleKey_Engine> CpxExpressionContext_TestSuite::GetContextGroupByKey() const {
  return PtrView<const CpxTupleKey_Engine>();
}

PtrView<CpxNextvalStorage> CpxExpressionContext_TestSuite::GetNextvalStorage() const {
  return PtrView<CpxNextvalStorage>();
}

PtrView<const QZAuthenticationToken> CpxExpressionContext_TestSuite::GetExpressionAuthenticationToken() const {
  return PtrView<const QZAuthenticationToken>();
}

}  // namespace qz
