#include "qz_system/qz_future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_threads.h"
#include "qz_system/qz_xml_object.h"

namespace {

using qz::FutureFactory;
using qz::NetAny;
using qz::NetAnyWrapper;
using qz::PendingClient;
using qz::PendingClient_Typed;
using qz::PendingListener;
using qz::PendingRequest;
using qz::PendingServerAndClient_Typed;
using qz::Ptr;
using qz::PtrView;
using qz::VoidValue;

using IntResult = Ptr<PendingServerAndClient_Typed<int>>;

constexpr int64_t kMillisecond = 1000;
// Long enough never to end a wait in a passing run; a wait that ends on it
// is a lost wake-up.
constexpr int64_t kGenerous = 10'000'000;

class FunctionThread : public qz::Thread {
 public:
  explicit FunctionThread(std::function<void()> body) : qz::Thread("future test"), m_body(std::move(body)) {}
  ~FunctionThread() override { WaitForExit(); }

 protected:
  void Execute() override { m_body(); }

 private:
  std::function<void()> m_body;
};

// Counts its calls and remembers what it was given; runs an optional action
// inside the call.
class RecordingListener : public PendingListener {
 public:
  explicit RecordingListener(std::function<void(PtrView<PendingClient>)> action = {}, bool* destroyed = nullptr)
      : m_action(std::move(action)), m_destroyed(destroyed) {}
  ~RecordingListener() override {
    if (m_destroyed) *m_destroyed = true;
  }

  void OnSuccess(PtrView<PendingClient> client) override { Record(client, m_successes); }
  void OnFailure(PtrView<PendingClient> client) override { Record(client, m_failures); }

  std::atomic<int> m_successes{0};
  std::atomic<int> m_failures{0};
  std::atomic<const PendingClient*> m_client{nullptr};
  std::atomic<bool> m_was_pending_inside{true};

 private:
  void Record(PtrView<PendingClient> client, std::atomic<int>& counter) {
    ++counter;
    m_client = client.Get();
    m_was_pending_inside = client->IsPending();  // a getter inside the call must not deadlock
    if (m_action) m_action(client);
  }

  std::function<void(PtrView<PendingClient>)> m_action;
  bool* m_destroyed;
};

class RecordingRequest : public PendingRequest {
 public:
  explicit RecordingRequest(std::function<void()> action = {}, bool* destroyed = nullptr)
      : m_action(std::move(action)), m_destroyed(destroyed) {}
  ~RecordingRequest() override {
    if (m_destroyed) *m_destroyed = true;
  }
  void Cancel() override {
    ++m_cancels;
    if (m_action) m_action();
  }

  std::atomic<int> m_cancels{0};

 private:
  std::function<void()> m_action;
  bool* m_destroyed;
};

void ExpectAbortedByClient(const PendingClient& result) {
  EXPECT_FALSE(result.IsPending());
  EXPECT_FALSE(result.IsSuccessful());
  EXPECT_TRUE(result.HasFailed());
  EXPECT_EQ(result.GetReason(), "Aborted by client");
  EXPECT_EQ(result.GetValueAny(), nullptr);
  Ptr<qz::LogMessageList> diagnostics = result.GetDiagnostics();
  ASSERT_NE(diagnostics, nullptr);
  ASSERT_EQ(diagnostics->size(), 1u);
  const qz::LogMessage& message = diagnostics->front();
  ASSERT_NE(message.GetSite(), nullptr);
  EXPECT_EQ(message.GetSite()->GetDefinition()->GetMessageCode(), QZ_GENERIC_OPERATION_CANCELLED().GetMessageCode());
  EXPECT_EQ(message.GetLevel(), qz::LogMessageLevel::Info);
  EXPECT_EQ(message.GetObject(), dynamic_cast<const void*>(&result));
  std::string text = message.WriteMessage(qz::LogMessageDetailsLevel::Brief);
  EXPECT_TRUE(text.ends_with(": Operation cancelled.")) << text;
}

// ---- Waiting and stopping ---------------------------------------------------

TEST(PendingResult, WaitAndStopOnAResultThatNeverCompletes) {
  Ptr<RecordingListener> listener(new RecordingListener());
  IntResult result = FutureFactory::NewFutureInt(listener);
  Ptr<RecordingRequest> request(new RecordingRequest());
  result->AssociateWithRequest(request);

  EXPECT_FALSE(result->WaitAndStop(10 * kMillisecond));

  ExpectAbortedByClient(*result);
  EXPECT_EQ(result->GetErrorCode(), 0);
  EXPECT_EQ(request->m_cancels, 1);
  EXPECT_EQ(listener->m_failures, 1);
  EXPECT_EQ(listener->m_successes, 0);
  EXPECT_FALSE(listener->m_was_pending_inside);
  EXPECT_EQ(listener->m_client.load(), static_cast<PendingClient*>(result.Get()));

  result->Stop();  // already complete: nothing more
  EXPECT_EQ(request->m_cancels, 1);
  EXPECT_EQ(listener->m_failures, 1);
}

TEST(PendingResult, StopKeepsTheErrorCode) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  result->SetErrorCode(9, false);
  result->Stop();
  ExpectAbortedByClient(*result);
  EXPECT_EQ(result->GetErrorCode(), 9);
}

TEST(PendingResult, WaitAtMostThatTimesOutLeavesTheResultPending) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  Ptr<RecordingRequest> request(new RecordingRequest());
  result->AssociateWithRequest(request);
  EXPECT_FALSE(result->WaitAtMost(kMillisecond));
  EXPECT_FALSE(result->WaitAtMost(0));
  EXPECT_FALSE(result->WaitAtMost(-7));
  EXPECT_TRUE(result->IsPending());
  EXPECT_EQ(request->m_cancels, 0);
  EXPECT_EQ(result->GetReason(), "");
}

TEST(PendingResult, EveryWaitOnACompleteResultReturnsAtOnceWithoutStopping) {
  const std::vector<std::function<bool(PendingClient&)>> waits = {
      [](PendingClient& r) { return r.Wait(); },
      [](PendingClient& r) { return r.WaitAtMost(0); },
      [](PendingClient& r) { return r.WaitAtMost(-1); },
      [](PendingClient& r) { return r.WaitAndStop(0); },
      [](PendingClient& r) { return r.WaitAndStop(-3); },
  };
  for (size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    IntResult result = FutureFactory::NewFutureInt(nullptr);
    result->SetResult(3, true);
    EXPECT_TRUE(waits[i](*result));
    EXPECT_TRUE(result->IsSuccessful());
    EXPECT_EQ(result->GetResult(), 3);
    EXPECT_EQ(result->GetReason(), "");
  }
}

TEST(PendingResult, RequestIsDroppedAtCompletionAndNeverCancelled) {
  bool destroyed = false;
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  {
    Ptr<RecordingRequest> request(new RecordingRequest({}, &destroyed));
    result->AssociateWithRequest(request);
  }
  EXPECT_FALSE(destroyed);
  result->SetResult(1, true);
  EXPECT_TRUE(destroyed);  // released at completion

  Ptr<RecordingRequest> late(new RecordingRequest());
  result->AssociateWithRequest(late);
  result->Stop();
  EXPECT_EQ(late->m_cancels, 0);
  EXPECT_TRUE(result->IsSuccessful());
}

TEST(PendingResult, ReplacingTheRequestReleasesTheOldOne) {
  bool first_destroyed = false;
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  result->AssociateWithRequest(Ptr<PendingRequest>(new RecordingRequest({}, &first_destroyed)));
  Ptr<RecordingRequest> second(new RecordingRequest());
  result->AssociateWithRequest(second);
  EXPECT_TRUE(first_destroyed);
  EXPECT_TRUE(result->IsPending());
  result->Stop();
  EXPECT_EQ(second->m_cancels, 1);
}

TEST(PendingResult, ACancellationThatCompletesTheResultWins) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  // Cancel runs with the result's lock given back, so it may complete it.
  Ptr<RecordingRequest> request(new RecordingRequest([&] { result->SetReason("cancelled upstream", true); }));
  result->AssociateWithRequest(request);
  result->Stop();
  EXPECT_EQ(request->m_cancels, 1);
  EXPECT_FALSE(result->IsPending());
  EXPECT_EQ(result->GetReason(), "cancelled upstream");
  EXPECT_EQ(result->GetDiagnostics(), nullptr);
}

TEST(PendingResult, ACancellationThatThrowsLeavesThePendingResultWithoutRequest) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  Ptr<RecordingRequest> request(new RecordingRequest([] { throw std::runtime_error("cancel failed"); }));
  result->AssociateWithRequest(request);
  EXPECT_THROW(result->Stop(), std::runtime_error);
  EXPECT_TRUE(result->IsPending());
  result->Stop();  // no request any more: stops at once
  EXPECT_EQ(request->m_cancels, 1);
  ExpectAbortedByClient(*result);
}

// ---- Recording and completing ----------------------------------------------

struct Outcome {
  bool pending;
  bool successful;
  std::string reason;
  int code;
  int value;
};

struct RecordingCase {
  const char* name;
  std::function<void(PendingServerAndClient_Typed<int>&)> steps;
  Outcome expected;
};

TEST(PendingResult, SettersRecordAndComplete) {
  const std::vector<RecordingCase> cases = {
      {"fresh", [](auto&) {}, {true, false, "", 0, 0}},
      {"reason then code completes failed",
       [](auto& r) {
         r.SetReason("no route", false);
         r.SetErrorCode(7, true);
       },
       {false, false, "no route", 7, 0}},
      {"complete without value", [](auto& r) { r.SetComplete(true, true); }, {false, true, "", 0, 0}},
      {"value then Notify",
       [](auto& r) {
         r.SetResult(42, false);
         r.Notify();
       },
       {false, true, "", 0, 42}},
      {"reason then value succeeds and keeps the reason",
       [](auto& r) {
         r.SetReason("warned", false);
         r.SetResult(5, true);
       },
       {false, true, "warned", 0, 5}},
      {"outcome follows the last setter while pending",
       [](auto& r) {
         r.SetResult(8, false);
         r.SetErrorCode(3, false);
         r.SetComplete(true, false);
       },
       {true, true, "", 3, 8}},
      {"diagnostics fail the result",
       [](auto& r) {
         r.SetComplete(true, false);
         r.SetDiagnostics(Ptr<qz::LogMessageList>(new qz::LogMessageList()), true);
       },
       {false, false, "", 0, 0}},
      {"second value is dropped",
       [](auto& r) {
         r.SetResult(42, true);
         r.SetResult(7, true);
       },
       {false, true, "", 0, 42}},
      {"second value before completion is dropped too",
       [](auto& r) {
         r.SetResult(1, false);
         r.SetResult(2, true);
       },
       {false, true, "", 0, 1}},
      {"stop before value drops the value",
       [](auto& r) {
         r.Stop();
         r.SetResult(4, true);
       },
       {false, false, "Aborted by client", 0, 0}},
  };
  for (const RecordingCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntResult result = FutureFactory::NewFutureInt(nullptr);
    c.steps(*result);
    EXPECT_EQ(result->IsPending(), c.expected.pending);
    EXPECT_EQ(result->IsSuccessful(), c.expected.successful);
    EXPECT_EQ(result->HasFailed(), !c.expected.successful);
    EXPECT_EQ(result->GetReason(), c.expected.reason);
    EXPECT_EQ(result->GetErrorCode(), c.expected.code);
    EXPECT_EQ(result->GetResult(), c.expected.value);
  }
}

TEST(PendingResult, SetResultWrapsTheValue) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  result->SetResult(42, true);
  result->SetResult(7, true);
  EXPECT_EQ(result->GetResult(), 42);
  Ptr<NetAny> value = result->GetValueAny();
  ASSERT_NE(value, nullptr);
  int held = 0;
  EXPECT_TRUE(value->GetValue(held));
  EXPECT_EQ(held, 42);
  EXPECT_TRUE(value.DynamicCast<NetAnyWrapper<int>>());
}

TEST(PendingResult, AValueOfAnotherTypeIsKeptButLeavesTheResultUnchanged) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  Ptr<NetAny> text = NetAnyWrapper<std::string>::Create("forty-two");
  result->SetValueAny(text, true);
  EXPECT_FALSE(result->IsPending());
  EXPECT_TRUE(result->IsSuccessful());
  EXPECT_EQ(result->GetResult(), 0);
  EXPECT_EQ(result->GetValueAny(), text);
}

TEST(PendingResult, ANullValueIsNoValueButCompletes) {
  IntResult result = FutureFactory::NewFutureInt(nullptr);
  result->SetValueAny(Ptr<NetAny>(), true);
  EXPECT_FALSE(result->IsPending());
  EXPECT_FALSE(result->IsSuccessful());
  EXPECT_EQ(result->GetValueAny(), nullptr);
}

// Setters after completion still change the recorded fields under the lock,
// but complete nothing and tell nobody again; a value after completion is
// dropped; and a stopped result never reads as successful.
TEST(PendingResult, LateSettersChangeTheFieldsButNeverCompleteAgain) {
  struct Late {
    const char* name;
    std::function<void(PendingServerAndClient_Typed<int>&)> step;
    bool successfulAfterSuccess;  // the flag read afterwards on a succeeded result
    const char* reason;           // nullptr: unchanged
    int code;
  };
  const std::vector<Late> late = {
      {"SetComplete", [](auto& r) { r.SetComplete(true, true); }, true, nullptr, 0},
      {"SetComplete false", [](auto& r) { r.SetComplete(false, false); }, false, nullptr, 0},
      {"SetResult", [](auto& r) { r.SetResult(9, true); }, true, nullptr, 0},
      {"SetValueAny", [](auto& r) { r.SetValueAny(NetAnyWrapper<int>::Create(9), false); }, true, nullptr, 0},
      {"SetReason", [](auto& r) { r.SetReason("late", true); }, false, "late", 0},
      {"SetErrorCode", [](auto& r) { r.SetErrorCode(5, true); }, false, nullptr, 5},
      {"SetDiagnostics", [](auto& r) { r.SetDiagnostics(Ptr<qz::LogMessageList>(), true); }, false, nullptr, 0},
      {"Notify", [](auto& r) { r.Notify(); }, true, nullptr, 0},
  };
  for (const Late& c : late) {
    SCOPED_TRACE(c.name);
    Ptr<RecordingListener> listener(new RecordingListener());
    IntResult stopped = FutureFactory::NewFutureInt(listener);
    stopped->Stop();
    c.step(*stopped);
    EXPECT_FALSE(stopped->IsPending());
    EXPECT_FALSE(stopped->IsSuccessful());
    EXPECT_EQ(stopped->GetReason(), c.reason != nullptr ? c.reason : "Aborted by client");
    EXPECT_EQ(stopped->GetErrorCode(), c.code);
    EXPECT_EQ(stopped->GetResult(), 0);
    EXPECT_EQ(stopped->GetValueAny(), nullptr);
    EXPECT_EQ(listener->m_failures, 1);
    EXPECT_EQ(listener->m_successes, 0);

    Ptr<RecordingListener> told(new RecordingListener());
    IntResult succeeded = FutureFactory::NewFutureInt(told);
    succeeded->SetResult(1, true);
    c.step(*succeeded);
    EXPECT_FALSE(succeeded->IsPending());
    EXPECT_EQ(succeeded->IsSuccessful(), c.successfulAfterSuccess);
    EXPECT_EQ(succeeded->GetReason(), c.reason != nullptr ? c.reason : "");
    EXPECT_EQ(succeeded->GetErrorCode(), c.code);
    EXPECT_EQ(succeeded->GetResult(), 1);
    EXPECT_EQ(told->m_successes, 1);
    EXPECT_EQ(told->m_failures, 0);
  }
  // A void result stopped first stays failed when a value comes late.
  Ptr<PendingServerAndClient_Typed<qz::VoidValue>> nothing = FutureFactory::NewFutureVoid(nullptr);
  nothing->Stop();
  nothing->SetResult(qz::VoidValue(), true);
  EXPECT_FALSE(nothing->IsSuccessful());
}

// ---- Listeners ----------------------------------------------------------------

TEST(PendingResult, ListenerIsCalledOnceWithTheClientHalf) {
  Ptr<RecordingListener> listener(new RecordingListener([](PtrView<PendingClient> client) {
    EXPECT_TRUE(client->IsSuccessful());
    EXPECT_NE(client->GetValueAny(), nullptr);
  }));
  IntResult result = FutureFactory::NewFutureInt(listener);
  result->SetResult(11, true);
  result->Notify();
  result->SetComplete(false, true);
  EXPECT_EQ(listener->m_successes, 1);
  EXPECT_EQ(listener->m_failures, 0);
  EXPECT_FALSE(listener->m_was_pending_inside);
  EXPECT_EQ(listener->m_client.load(), static_cast<PendingClient*>(result.Get()));
  EXPECT_TRUE(result->WaitAtMost(0));
}

TEST(PendingResult, ListenerMayDropTheLastReferenceToTheResult) {
  bool listener_destroyed = false;
  auto holder = std::make_shared<IntResult>();
  Ptr<RecordingListener> listener(
      new RecordingListener([holder](PtrView<PendingClient>) { holder->Reset(); }, &listener_destroyed));
  *holder = FutureFactory::NewFutureInt(listener);
  listener.Reset();  // only the result holds the listener now
  PendingServerAndClient_Typed<int>* raw = holder->Get();
  raw->SetResult(1, true);  // the result must survive its own completion
  EXPECT_EQ(*holder, nullptr);
  EXPECT_TRUE(listener_destroyed);
}

TEST(PendingResult, AThrowingListenerLeavesTheResultCompleteWithoutListener) {
  Ptr<RecordingListener> listener(
      new RecordingListener([](PtrView<PendingClient>) { throw std::runtime_error("listener failed"); }));
  IntResult result = FutureFactory::NewFutureInt(listener);
  EXPECT_THROW(result->SetResult(2, true), std::runtime_error);
  EXPECT_FALSE(result->IsPending());  // the lock is usable again
  EXPECT_TRUE(result->IsSuccessful());
  result->Notify();
  EXPECT_EQ(listener->m_successes, 1);
}

TEST(PendingResult, ResultReleasesItsListenerWhenDestroyedOrCompleted) {
  bool destroyed = false;
  IntResult result = FutureFactory::NewFutureInt(Ptr<PendingListener>(new RecordingListener({}, &destroyed)));
  EXPECT_TRUE(result->IsRefCountOne());
  EXPECT_FALSE(destroyed);
  result.Reset();
  EXPECT_TRUE(destroyed);

  destroyed = false;
  result = FutureFactory::NewFutureInt(Ptr<PendingListener>(new RecordingListener({}, &destroyed)));
  result->Notify();
  EXPECT_TRUE(destroyed);  // dropped once called
}

template <class T>
class TypedRecorder : public qz::FutureListener<T> {
 public:
  void OnTypedSuccess(PtrView<PendingClient_Typed<T>> client) override {
    ++m_successes;
    m_client = client.Get();
    if (client) m_value = client->GetResult();
  }
  void OnTypedFailure(PtrView<PendingClient_Typed<T>> client) override {
    ++m_failures;
    m_client = client.Get();
  }

  int m_successes = 0;
  int m_failures = 0;
  const PendingClient_Typed<T>* m_client = nullptr;
  T m_value{};
};

TEST(FutureListener, HandsOverTheTypedHalf) {
  using StringMap = std::map<std::string, std::string>;
  Ptr<TypedRecorder<StringMap>> listener(new TypedRecorder<StringMap>());
  Ptr<PendingServerAndClient_Typed<StringMap>> result = FutureFactory::NewFutureStringMap(listener);
  const StringMap map = {{"a", "1"}, {"b", "2"}};
  result->SetResult(map, true);
  EXPECT_EQ(listener->m_successes, 1);
  EXPECT_EQ(listener->m_client, static_cast<PendingClient_Typed<StringMap>*>(result.Get()));
  EXPECT_EQ(listener->m_value, map);
  EXPECT_EQ(result->GetResult(), map);
  EXPECT_TRUE(result->GetValueAny().DynamicCast<NetAnyWrapper<StringMap>>());

  Ptr<TypedRecorder<StringMap>> failing(new TypedRecorder<StringMap>());
  result = FutureFactory::NewFutureStringMap(failing);
  result->Stop();
  EXPECT_EQ(failing->m_failures, 1);
  EXPECT_EQ(failing->m_client, static_cast<PendingClient_Typed<StringMap>*>(result.Get()));
}

TEST(FutureListener, AResultOfAnotherTypeGivesNull) {
  Ptr<TypedRecorder<std::string>> listener(new TypedRecorder<std::string>());
  IntResult result = FutureFactory::NewFutureInt(listener);
  result->SetResult(1, true);
  EXPECT_EQ(listener->m_successes, 1);
  EXPECT_EQ(listener->m_client, nullptr);
}

// ---- Result types ---------------------------------------------------------------

TEST(FutureFactory, VoidResultsStoreNoValue) {
  Ptr<PendingServerAndClient_Typed<VoidValue>> first = FutureFactory::NewFutureVoid(nullptr);
  Ptr<PendingServerAndClient_Typed<VoidValue>> second = FutureFactory::NewFutureVoid(nullptr);
  EXPECT_TRUE(first->HasFailed());
  first->SetResult(VoidValue(), true);
  EXPECT_FALSE(first->IsPending());
  EXPECT_TRUE(first->IsSuccessful());
  EXPECT_EQ(first->GetValueAny(), nullptr);
  EXPECT_EQ(&first->GetResult(), &second->GetResult());  // one shared empty value
}

TEST(FutureFactory, EveryResultTypeCarriesItsValue) {
  auto list = FutureFactory::NewFutureStringList(nullptr);
  list->SetResult({"x", "y"}, true);
  EXPECT_EQ(list->GetResult(), (std::list<std::string>{"x", "y"}));

  auto text = FutureFactory::NewFutureString(nullptr);
  EXPECT_EQ(text->GetResult(), "");
  text->SetResult("done", true);
  EXPECT_EQ(text->GetResult(), "done");

  auto flag = FutureFactory::NewFutureBool(nullptr);
  flag->SetResult(true, true);
  EXPECT_TRUE(flag->GetResult());

  auto stream = FutureFactory::NewFutureIStreamPtr(nullptr);
  EXPECT_EQ(stream->GetResult(), nullptr);
  qz::IStreamPtr input(new qz::PtrAdapter<std::istream, qz::PtrTarget_Basic>(nullptr));
  stream->SetResult(input, true);
  EXPECT_EQ(stream->GetResult(), input);
  input.Reset();
  EXPECT_NE(stream->GetResult(), nullptr);  // the result keeps its own references

  auto xml = FutureFactory::NewFutureXmlObjectPtr(nullptr);
  EXPECT_EQ(xml->GetResult(), nullptr);
  xml->SetComplete(false, true);
  EXPECT_FALSE(xml->IsSuccessful());
}

// ---- Threads ---------------------------------------------------------------------

// Every waiter must be woken by the one completion, whichever way it waits and
// however the completion interleaves with the waits.
TEST(PendingResult, ManyWaitersAllSeeOneCompletion) {
  constexpr int kRounds = 300;
  constexpr int kWaiters = 8;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay(0, 200);
  for (int round = 0; round < kRounds; ++round) {
    IntResult result = FutureFactory::NewFutureInt(nullptr);
    std::atomic<int> woken{0};
    std::atomic<int> complete{0};
    std::vector<std::unique_ptr<FunctionThread>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.push_back(std::make_unique<FunctionThread>([&, i] {
        bool done = false;
        switch (i % 3) {
          case 0: done = result->Wait(); break;
          case 1: done = result->WaitAtMost(kGenerous); break;
          default: done = result->WaitAndStop(kGenerous); break;
        }
        ++woken;
        if (done) ++complete;
      }));
      waiters.back()->Start();
    }
    const int wait_for = delay(random);
    FunctionThread producer([&] {
      qz::Thread::Sleep(wait_for);
      result->SetResult(round, true);
    });
    producer.Start();
    producer.WaitForExit();
    for (auto& waiter : waiters) waiter->WaitForExit();
    ASSERT_EQ(complete.load(), kWaiters) << "round " << round;
    ASSERT_TRUE(result->IsSuccessful()) << "round " << round;  // no waiter stopped it
    ASSERT_EQ(result->GetResult(), round);
  }
}

// A stop racing with the producer: whichever wins, the outcome is consistent
// and a stopped result stays failed after the producer has finished (its late
// reason may replace "Aborted by client"; its value is gone).
TEST(PendingResult, StopRacingTheProducerGivesOneConsistentOutcome) {
  constexpr int kRounds = 200;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(0, 3000);  // microseconds, around one wait tick
  int stopped = 0;
  for (int round = 0; round < kRounds; ++round) {
    Ptr<RecordingListener> listener(new RecordingListener());
    IntResult result = FutureFactory::NewFutureInt(listener);
    const int produce_after = delay(random);
    FunctionThread producer([&] {
      qz::Thread::Sleep(produce_after);
      result->SetReason("partial", false);
      result->SetResult(5, false);
      result->SetComplete(true, true);
    });
    producer.Start();
    const bool completed = result->WaitAndStop(delay(random));
    producer.WaitForExit();
    ASSERT_FALSE(result->IsPending());
    ASSERT_EQ(listener->m_successes + listener->m_failures, 1);
    if (result->IsSuccessful()) {
      ASSERT_EQ(listener->m_successes, 1);
      ASSERT_EQ(result->GetResult(), 5);
      ASSERT_EQ(result->GetReason(), "partial");
    } else {
      ++stopped;
      ASSERT_FALSE(completed);
      ASSERT_EQ(listener->m_failures, 1);
      const std::string reason = result->GetReason();
      ASSERT_TRUE(reason == "Aborted by client" || reason == "partial") << reason;
      ASSERT_EQ(result->GetValueAny(), nullptr);
    }
  }
  RecordProperty("stopped_rounds", stopped);
}

// ---- Type-tagged values --------------------------------------------------------------

TEST(NetAnyWrapper, ReadsBackOnlyTheExactType) {
  Ptr<NetAny> five = NetAnyWrapper<int>::Create(5);
  int as_int = 0;
  EXPECT_TRUE(five->GetValue(as_int));
  EXPECT_EQ(as_int, 5);
  bool as_bool = true;
  EXPECT_FALSE(five->GetValue(as_bool));
  EXPECT_TRUE(as_bool);  // left alone
  long as_long = 3;
  EXPECT_FALSE(five->GetValue(as_long));
  EXPECT_EQ(as_long, 3);
}

struct Base : qz::PtrTarget_MT {};
struct Derived : Base {};

TEST(NetAnyWrapper, APointerIsNotReadAsAPointerToItsBase) {
  Ptr<Derived> object(new Derived());
  Ptr<NetAny> wrapped = NetAnyWrapper<Ptr<Derived>>::Create(object);
  Ptr<Base> as_base;
  EXPECT_FALSE(wrapped->GetValue(as_base));
  EXPECT_EQ(as_base, nullptr);
  Ptr<Derived> as_derived;
  EXPECT_TRUE(wrapped->GetValue(as_derived));
  EXPECT_EQ(as_derived, object);
}

// A value class of its own that tags itself with its own type: the tag matches
// T, but the object is no wrapper and must not be read as one.
class SelfTagged : public NetAny {
 public:
  SelfTagged() : NetAny(typeid(SelfTagged)) {}
  SelfTagged(const SelfTagged& other) = default;
  SelfTagged& operator=(const SelfTagged&) { return *this; }
  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny&) const override { return {}; }
};

TEST(NetAnyWrapper, ASelfTaggedValueIsNoWrapper) {
  Ptr<NetAny> value(new SelfTagged());
  SelfTagged out;
  EXPECT_FALSE(value->GetValue(out));
}

TEST(NetAnyWrapper, OrdersWithinOneTypeOnly) {
  using Strings = std::list<std::string>;
  using StringMap = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Ptr<NetAny> a, b;
    bool less, decided;
  };
  const std::vector<Case> cases = {
      {"1 < 2", NetAnyWrapper<int>::Create(1), NetAnyWrapper<int>::Create(2), true, true},
      {"2 < 1", NetAnyWrapper<int>::Create(2), NetAnyWrapper<int>::Create(1), false, true},
      {"1 < 1", NetAnyWrapper<int>::Create(1), NetAnyWrapper<int>::Create(1), false, true},
      {"-1 < 1", NetAnyWrapper<int>::Create(-1), NetAnyWrapper<int>::Create(1), true, true},
      {"int vs string", NetAnyWrapper<int>::Create(1), NetAnyWrapper<std::string>::Create("2"), false, false},
      {"false < true", NetAnyWrapper<bool>::Create(false), NetAnyWrapper<bool>::Create(true), true, true},
      {"bytes", NetAnyWrapper<std::string>::Create("B"), NetAnyWrapper<std::string>::Create("a"), true, true},
      {"prefix list", NetAnyWrapper<Strings>::Create({"a", "b"}), NetAnyWrapper<Strings>::Create({"a", "b", "c"}),
       true, true},
      {"longer list", NetAnyWrapper<Strings>::Create({"a", "b", "c"}), NetAnyWrapper<Strings>::Create({"a", "b"}),
       false, true},
      {"empty list", NetAnyWrapper<Strings>::Create({}), NetAnyWrapper<Strings>::Create({""}), true, true},
      {"map by value", NetAnyWrapper<StringMap>::Create({{"k", "a"}}), NetAnyWrapper<StringMap>::Create({{"k", "b"}}),
       true, true},
      {"map by key", NetAnyWrapper<StringMap>::Create({{"j", "z"}}), NetAnyWrapper<StringMap>::Create({{"k", "a"}}),
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetAny::LessThanType answer = c.a->LessThan(*c.b);
    EXPECT_EQ(answer.m_less, c.less);
    EXPECT_EQ(answer.m_valid, c.decided);
  }
}

TEST(NetAnyWrapper, HeldPointerKeepsItsObjectAlive) {
  struct Watched : qz::PtrTarget_MT {
    explicit Watched(bool* gone) : m_gone(gone) {}
    ~Watched() override { *m_gone = true; }
    bool* m_gone;
  };
  bool gone = false;
  bool other_gone = false;
  Ptr<NetAny> wrapped;
  {
    Ptr<Watched> object(new Watched(&gone));
    wrapped = NetAnyWrapper<Ptr<Watched>>::Create(object);
    Ptr<Watched> second(new Watched(&other_gone));
    Ptr<NetAny> other = NetAnyWrapper<Ptr<Watched>>::Create(second);
    NetAny::LessThanType answer = wrapped->LessThan(*other);
    EXPECT_TRUE(answer.m_valid);
    EXPECT_EQ(answer.m_less, object.Get() < second.Get());  // ordered by address
  }
  EXPECT_TRUE(other_gone);
  EXPECT_FALSE(gone);
  wrapped.Reset();
  EXPECT_TRUE(gone);
}

}  // namespace
