// Running a suite: the contexts of a run, the store that carries their state
// across restarts, the comparison of each test's results and the verdict.
#include <iostream>

#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"

namespace qz {

// ---- Comparison

namespace {

// Both tuples on standard output, each line flushed.
void PrintMismatch(const char* what, const std::string& test, unsigned int pos, const CpxTuple& expected,
                   const CpxTuple& actual) {
  std::cout << "Expected " << what << " (test " << test << ", pos " << pos << "):" << std::endl;
  expected.XmlWriteToStream(std::cout, true, std::string());
  std::cout << std::endl;
  std::cout << "Actual " << what << " (test " << test << ", pos " << pos << "):" << std::endl;
  actual.XmlWriteToStream(std::cout, true, std::string());
  std::cout << std::endl;
}

bool Differ(const Ptr<CpxTuple>& expected, PtrView<const CpxTuple> actual) {
  return expected->CompareIgnoreTimestamp(actual) != 0;
}

}  // namespace

unsigned int CpxExpressionContext_Test::CheckOutputSize(PtrView<const CpxTuplesList> actual) const {
  const unsigned int expected = m_outputs.GetSize();
  if (expected != actual->GetSize()) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_OUTPUT_RESULT_SIZES_DO_NOT_MATCH, Error) {
      log["test_name"] = GetName();
      log["expected_size"] = expected;
      log["actual_size"] = actual->GetSize();
    }
  }
  return expected;
}

void CpxExpressionContext_Test::CompareResults(PtrView<const CpxTuplesList> actual) const {
  const unsigned int expected = CheckOutputSize(actual);
  for (unsigned int p = 0; p < expected; ++p) {
    PtrView<const CpxTuple> a(actual->GetObjectByPos(p).Get());
    if (Differ(m_outputs.GetObjectByPos(p), a)) {
      PrintMismatch("tuple", GetName(), p, *m_outputs.GetObjectByPos(p), *a);
      QZ_LOG_THROW(this, "tuples do not match", Error) {
        log["test_name"] = GetName();
        log["pos"] = p;
      }
    }
  }
  for (unsigned int j = 0; j < m_variables.GetSize(); ++j) {
    const Ptr<CpxTuple>& e = m_variable_results.GetObjectByPos(j);  // "index out of range" past them
    const Ptr<CpxTuple>& a = m_variables.GetObjectByPos(j);
    if (Differ(e, PtrView<const CpxTuple>(a.Get()))) {
      PrintMismatch("variable tuple", GetName(), j, *e, *a);
      QZ_LOG_THROW(this, "variable tuples do not match", Error) {
        log["test_name"] = GetName();
        log["pos"] = j;
      }
    }
  }
}

unsigned int CpxExpressionContext_Test::CompareNegativeResults(PtrView<const CpxTuplesList> actual) const {
  const unsigned int expected = CheckOutputSize(actual);
  unsigned int differing = 0;
  for (unsigned int p = 0; p < expected; ++p) {
    if (Differ(m_outputs.GetObjectByPos(p), PtrView<const CpxTuple>(actual->GetObjectByPos(p).Get()))) ++differing;
  }
  return differing;
}

void CpxExpressionContext_Test::StoreResults(PtrView<const CpxTuplesList> actual) {
  m_outputs.RemoveAllObjects();
  for (unsigned int p = 0; p < actual->GetSize(); ++p) m_outputs.AddObject(Ptr<CpxTuple>(actual->GetObjectByPos(p)));
}

// ---- The store

bool CpxExpressionContext_TestSuite::RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put>) {
  return true;
}

void CpxExpressionContext_TestSuite::EnsurePersistentStorageManager(bool first) {
  if (!m_queue_manager) m_queue_manager = QueueManager::Get("BASIC");
  if (!m_storage_manager) {
    m_storage_manager = new CpxPersistentStorageManager(m_queue_manager);
    Dir::Ensure(GetTestStorageFolder());
    m_storage_manager->Initialize(m_persistent_storage_type, GetTestStorageFolder(), GetName(), "1",
                                  first ? CpxPersistentStorage::InitializeAction_Create
                                        : CpxPersistentStorage::InitializeAction_Open);
    m_storage_batch = m_storage_manager->GetStorageBatch();
    m_message_cache = new CpxPersistentMessageCache();
    m_message_cache->Initialize(m_storage_manager);
  }
  if (m_storage_key.IsEmpty()) {
    CpxPersistentStorageKey key(GetName().c_str(), 8);
    key.AppendTypedValue<int>(0);
    key.AppendTypedValue<int>(0);
    m_storage_key.Swap(m_storage_key, key);
  }
}

void CpxExpressionContext_TestSuite::PersistenceShutdown() {
  if (m_storage_manager) {
    // An exchange with the store's worker, so that everything sent before
    // has been handled; the answer is empty and dropped.
    try {
      MessageProcessor_PersistentStorage_Restore<CpxExpressionContext_TestSuite> processor(this);
      m_storage_manager->GetMessages(&processor, CpxPersistentStorageKey("this_key_does_not_exist", 0));
    } catch (...) {
    }
    if (m_message_cache) {
      m_message_cache->Shutdown();
      m_message_cache.Reset();
    }
    m_storage_manager->Shutdown(true);
  }
  m_message_cache.Reset();
  m_storage_manager.Reset();
}

// ---- Runs

Ptr<CpxExpressionContext_Engine> CpxExpressionContext_TestSuite::CreateContext(bool firstTest) {
  Ptr<CpxExpressionContext_Engine> context(
      new CpxExpressionContext_Engine("exp_context", static_cast<CpxExpressionContextParent_Engine*>(this)));
  context->XmlReadFromBuffer(m_context->XmlWriteToBuffer(false, std::string()), std::string());
  context->EnsureValid();
  if (m_persistent_storage_type.empty()) {
    context->InitializeEvaluators(m_variable_view);
    return context;
  }
  PersistenceShutdown();
  EnsurePersistentStorageManager(firstTest);
  context->InitializeEvaluators(m_variable_view, m_storage_batch, m_storage_key, m_message_cache, m_storage_manager);
  m_message_cache->RestoreMessages();
  {
    MessageProcessor_PersistentStorage_Restore<CpxExpressionContext_Engine> processor(context.Get());
    m_storage_manager->GetMessages(&processor, m_storage_key);
  }
  m_storage_batch->StartBatch();
  m_message_cache->RestoreMessagesFinalize(m_storage_batch);
  m_storage_batch->EndBatch(nullptr);
  return context;
}

void CpxExpressionContext_TestSuite::Execute(PostExecuteOperation op, bool positive) {
  Ptr<CpxExpressionContext_Engine> context;
  Ptr<CpxExpressionEvaluator_Engine> evaluator;
  unsigned int errors = 0;
  for (unsigned int i = 0; i < m_tests.GetSize(); ++i) {
    const Ptr<CpxExpressionContext_Test>& test = m_tests.GetObjectByPos(i);
    if (test->IsReloadContext()) {
      evaluator.Reset();
      if (context) {
        context->ShutdownEvaluators();
        context.Reset();
      }
    }
    if (!context) context = CreateContext(i == 0);
    if (!evaluator) evaluator = context->GetEvaluator(PtrView<CpxTuple>());
    if (m_storage_batch) m_storage_batch->StartBatch();
    m_input_view->SetTest(test);
    m_variable_view->SetTest(test);
    bool threw = false;
    try {
      evaluator->Reset();
      evaluator->Execute(QZ_Now(), m_input_view);
    } catch (...) {
      context->ResetEvaluators();
      evaluator.Reset();
      threw = true;
    }
    m_input_view->ClearTest();
    m_variable_view->ClearTest();
    if (threw) {
      ++errors;
    } else if (op == PostExecute_Compare) {
      try {
        if (positive) {
          test->CompareResults(evaluator->GetOutputTuples());
        } else {
          errors += test->CompareNegativeResults(evaluator->GetOutputTuples());
        }
      } catch (...) {
        std::cout << "\n=================\n\tFAILED test\n=================\n" << std::endl;
        ++errors;
      }
    } else if (op == PostExecute_Store) {
      try {
        test->StoreResults(evaluator->GetOutputTuples());
      } catch (...) {
        // The test's batch is ended all the same.
        if (m_storage_batch) m_storage_batch->EndBatch(nullptr);
        throw;
      }
    }
    if (m_storage_batch) m_storage_batch->EndBatch(nullptr);
  }
  evaluator.Reset();
  if (context) {
    context->ShutdownEvaluators();
    context.Reset();
  }
  if (positive && errors == 0) return;
  if (positive) {
    QZ_LOG_THROW(this, "\tPositive TESTS FAILED", Error) {}
  }
  if (errors == 0) {
    QZ_LOG_THROW(this, "\tNegative TESTS FAILED", Error) {}
  }
  QZ_LOG_THROW(this, "\tNegative test succeeded - there was an error.", Error) {}
}

PtrView<CpxTuplesList_Vector> CpxExpressionContext_TestSuite::GetNativeTestOutputTuples() {
  if (!m_native_outputs) {
    m_native_outputs = new CpxTuplesList_Vector();
    const auto& descriptors = m_context->GetConstOutputTupleDescriptors();
    for (unsigned int i = 0; i < descriptors.GetSize(); ++i) {
      m_native_outputs->AddObject(descriptors.GetObjectByPos(i)->CreateDefaultTuple(0));
    }
  } else {
    for (unsigned int i = 0; i < m_native_outputs->GetSize(); ++i) {
      m_native_outputs->GetObjectByPos(i)->RemoveAllFields();
    }
  }
  return m_native_outputs;
}

void CpxExpressionContext_TestSuite::Execute(PtrView<CpxExpressionContext_NativeTest> native, PostExecuteOperation op) {
  for (unsigned int i = 0; i < m_tests.GetSize(); ++i) {
    const Ptr<CpxExpressionContext_Test>& test = m_tests.GetObjectByPos(i);
    m_input_view->SetTest(test);
    PtrView<CpxTuplesList_Vector> outputs = GetNativeTestOutputTuples();
    native->RunTest(m_input_view, outputs);
    m_input_view->ClearTest();
    if (op == PostExecute_Compare) {
      test->CompareResults(outputs);
    } else if (op == PostExecute_Store) {
      test->StoreResults(outputs);
    }
  }
}

}  // namespace qz
