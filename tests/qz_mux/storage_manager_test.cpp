// The storage manager and its worker: batches, commits on the interval,
// listeners, counters, reads, starting and stopping, and the calls that must
// fail rather than wait for themselves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_mux/storage_manager_test_util.h"

namespace {

namespace fs = std::filesystem;

using qz::CpxPersistentStorageManager;
using qz::MessageList;
using qz::Ptr;
using qz_storage_test::CapturedStderr;
using qz_storage_test::FailureText;
using qz_storage_test::Journal;
using qz_storage_test::Listener;
using qz_storage_test::ListOf;
using qz_storage_test::PutOf;
using qz_storage_test::ReadAll;
using qz_storage_test::StoreFixture;
using qz_storage_test::WaitUntilIdle;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr int64_t kLongInterval = 1000000000000;  // never due while a test runs
const char kNotRunning[] = "persistent storage thread is not running";

// Three batches of two Puts each.
void PutThreeBatches(CpxPersistentStorageManager& manager) {
  for (int batch = 0; batch < 3; ++batch) {
    MessageList list = ListOf({PutOf("t", 2 * batch, "v"), PutOf("t", 2 * batch + 1, "v")});
    manager.PutMessages(list);
    EXPECT_TRUE(list.empty());
  }
}

TEST(StorageManagerTest, CommitIntervalGroupsBatchesIntoTransactions) {
  struct Case {
    int64_t interval;
    bool endByShutdown;  // else by a read
    size_t commits;
  };
  for (const Case& c : {Case{0, false, 3}, Case{0, true, 3}, Case{kLongInterval, false, 1},
                        Case{kLongInterval, true, 1}}) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval << (c.endByShutdown ? ", shutdown" : ", read"));
    Journal journal;
    StoreFixture store;
    store.Start();
    store.manager->SetCommitInterval(c.interval);
    EXPECT_EQ(store.manager->GetCommitInterval(), c.interval);
    PutThreeBatches(*store.manager);
    EXPECT_EQ(store.manager->GetManagerBatchesNum(), 3u);
    EXPECT_EQ(store.manager->GetManagerWrittenMessagesNum(), 6u);
    if (c.endByShutdown) {
      store.manager->Shutdown(true);
    } else {
      EXPECT_EQ(ReadAll(*store.manager, "t").size(), 6u);
      EXPECT_EQ(store.manager->GetDbTransactionsNum(), c.commits);
      EXPECT_EQ(store.manager->GetDbBatchesNum(), 3u);
      EXPECT_EQ(store.manager->GetDbWrittenMessagesNum(), 6u);
    }
    EXPECT_EQ(journal.Count("commit"), c.commits);
    EXPECT_EQ(journal.Count("begin"), c.commits);
    // Every write lies inside a transaction and is committed.
    const std::vector<std::string> lines = journal.Lines();
    bool open = false;
    for (const std::string& line : lines) {
      if (line == "begin") open = true;
      if (line == "commit") open = false;
      if (line.rfind("put", 0) == 0) {
        EXPECT_TRUE(open) << line;
      }
    }
    EXPECT_FALSE(open);
  }
}

TEST(StorageManagerTest, PendingCountAndListenersRunOnTheWorkerAfterTheCommit) {
  Journal journal;
  StoreFixture store;
  store.Start();
  store.manager->SetCommitInterval(kLongInterval);
  // Hold the worker inside a write, so nothing is taken meanwhile.
  journal.CloseGate("put gate|0");
  store.manager->PutMessage(PutOf("gate", 0, "x").Get());
  ASSERT_TRUE(journal.WaitUntilHeld());

  const int32_t before = store.manager->GetDbPendingMessagesNum();
  MessageList a = ListOf({PutOf("a", 1, "x"), PutOf("a", 2, "x"), PutOf("a", 3, "x")});
  store.manager->PutMessages(a, Listener(journal, "A"));
  EXPECT_EQ(store.manager->GetDbPendingMessagesNum(), before + 5);
  MessageList b = ListOf({PutOf("b", 1, "x")});
  store.manager->PutMessages(b, Listener(journal, "B"));
  EXPECT_EQ(store.manager->GetDbPendingMessagesNum(), before + 8);
  EXPECT_TRUE(store.manager->IsBusy());
  MessageList empty;
  store.manager->PutMessages(empty, Listener(journal, "never"));
  EXPECT_EQ(store.manager->GetDbPendingMessagesNum(), before + 8);
  EXPECT_EQ(store.manager->GetManagerBatchesNum(), 4u);
  EXPECT_EQ(store.manager->GetManagerWrittenMessagesNum(), 5u);

  journal.OpenGate();
  ReadAll(*store.manager, "a");  // a read commits what is open
  ASSERT_TRUE(WaitUntilIdle(*store.manager));
  EXPECT_EQ(store.manager->GetDbPendingMessagesNum(), 0);
  EXPECT_THAT(journal.Lines(), ElementsAre("open", "begin", "put gate|0", "put a|1", "put a|2", "put a|3", "put b|1",
                                           "commit", "told A", "told B", "get a"));
  PRThread* worker = journal.ThreadOf("commit");
  EXPECT_NE(worker, qz::Thread::GetCurrentThreadID());
  EXPECT_EQ(journal.ThreadOf("told A"), worker);
  EXPECT_EQ(journal.ThreadOf("told B"), worker);

  store.manager->Shutdown(true);
  EXPECT_EQ(journal.Count("told never"), 0u);
  EXPECT_EQ(journal.Count("told A"), 1u);
}

TEST(StorageManagerTest, ShutdownFinishingAppliesWhatWaits) {
  Journal journal;
  StoreFixture store;
  store.Start();
  journal.CloseGate("put gate|0");
  store.manager->PutMessage(PutOf("gate", 0, "x").Get());
  ASSERT_TRUE(journal.WaitUntilHeld());
  MessageList second = ListOf({PutOf("s", 1, "x")});
  store.manager->PutMessages(second, Listener(journal, "second"));
  MessageList third = ListOf({PutOf("s", 2, "x")});
  store.manager->PutMessages(third);

  std::thread stopper([&] { store.manager->Shutdown(true); });
  journal.OpenGate();
  stopper.join();
  EXPECT_THAT(journal.Lines(), ElementsAre("open", "begin", "put gate|0", "commit", "begin", "put s|1", "commit",
                                           "told second", "begin", "put s|2", "commit", "close"));
  EXPECT_FALSE(store.manager->IsRunning());
}

// A listener stops the store on the worker: by Shutdown(false), which drops
// the batches not yet started, or by letting go of the last reference,
// whose Shutdown(true) applies them. Neither waits for the worker itself.
TEST(StorageManagerTest, StoppedFromAListenerOnTheWorker) {
  for (bool lastReference : {false, true}) {
    SCOPED_TRACE(lastReference ? "last reference" : "Shutdown(false)");
    Journal journal;
    StoreFixture store;
    store.Start();
    Ptr<CpxPersistentStorageManager> held = store.manager;
    auto first = Listener(journal, "first", [&] {
      journal.Pass("hold");
      if (lastReference) {
        held.Reset();
      } else {
        held->Shutdown(false);
      }
    });
    journal.CloseGate("hold");
    MessageList one = ListOf({PutOf("s", 1, "x")});
    store.manager->PutMessages(one, first);
    first.Reset();
    ASSERT_TRUE(journal.WaitUntilHeld());
    // Later batches wait behind the listener.
    MessageList two = ListOf({PutOf("s", 2, "x")});
    store.manager->PutMessages(two, Listener(journal, "second"));
    MessageList three = ListOf({PutOf("s", 3, "x")});
    store.manager->PutMessages(three);
    if (lastReference) store.manager.Reset();
    journal.OpenGate();
    ASSERT_TRUE(journal.WaitFor("close"));
    std::vector<std::string> expected = {"open", "begin", "put s|1", "commit", "told first", "hold"};
    if (lastReference) {
      for (const char* line : {"begin", "put s|2", "commit", "told second", "begin", "put s|3", "commit"}) {
        expected.push_back(line);
      }
    }
    expected.push_back("close");
    EXPECT_EQ(journal.Lines(), expected);
    if (!lastReference) {
      EXPECT_FALSE(store.manager->IsRunning());
      MessageList more = ListOf({PutOf("s", 4, "x")});
      EXPECT_EQ(FailureText([&] { store.manager->PutMessages(more); }), kNotRunning);
    }
  }
}

TEST(StorageManagerTest, UnregisteredTypeFailsToStartAndIsRetried) {
  StoreFixture store;
  const std::string type = "NOT_YET_REGISTERED";
  {
    CapturedStderr err;
    EXPECT_EQ(FailureText([&] { store.Start("retried", type); }), "can not start persistent storage thread");
    EXPECT_THAT(err.Text(), HasSubstr("Can not create persistent storage 'NOT_YET_REGISTERED'"));
    EXPECT_THAT(err.Text(), HasSubstr("unhandled exception in persistent storage thread"));
  }
  EXPECT_FALSE(store.manager->IsRunning());
  EXPECT_FALSE(store.manager->IsBusy());

  qz_test::RegisterMemoryStorage(type);
  store.Start("retried", type);
  EXPECT_TRUE(store.manager->IsRunning());
  MessageList list = ListOf({PutOf("r", 1, "kept")});
  store.manager->PutMessages(list);
  EXPECT_THAT(ReadAll(*store.manager, "r"), ElementsAre("r|1 = kept"));
  qz::CpxPersistentStorageFactory::Get()->Unregister(type);

  store.manager->Shutdown(true);
  EXPECT_FALSE(store.manager->IsRunning());
  EXPECT_FALSE(store.manager->IsBusy());
  EXPECT_EQ(store.manager->GetDbWrittenMessagesNum(), 0u);
  EXPECT_EQ(store.manager->GetDbBatchesNum(), 0u);
  EXPECT_EQ(store.manager->GetDbTransactionsNum(), 0u);
  EXPECT_EQ(store.manager->GetDbPendingMessagesNum(), 0);
  MessageList more = ListOf({PutOf("r", 2, "x")});
  EXPECT_EQ(FailureText([&] { store.manager->PutMessages(more); }), kNotRunning);
  EXPECT_EQ(more.size(), 1u);
  EXPECT_EQ(FailureText([&] { ReadAll(*store.manager, "r"); }), kNotRunning);
  EXPECT_EQ(FailureText([&] { store.manager->GetCommitInterval(); }), kNotRunning);
  EXPECT_EQ(FailureText([&] { store.manager->SetCommitInterval(5); }), kNotRunning);
  store.manager->Shutdown(false);  // nothing left to stop
}

TEST(StorageManagerTest, RestartsUnderTheSameNameAndKeepsItsRecords) {
  Journal journal;
  StoreFixture store;
  store.Start("kept");
  store.Start("kept");  // running: nothing happens
  EXPECT_EQ(journal.Count("open"), 1u);
  MessageList list = ListOf({PutOf("k", 1, "one")});
  store.manager->PutMessages(list);
  store.manager->Shutdown(true);
  store.Start("kept");
  EXPECT_THAT(ReadAll(*store.manager, "k"), ElementsAre("k|1 = one"));
  EXPECT_EQ(journal.Count("open"), 2u);

  // The store lies in its own folder, closed to others.
  struct stat info {};
  ASSERT_EQ(stat((store.folder / "kept").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(StorageManagerTest, StoreNamesMustBeOnePlainPathPart) {
  StoreFixture store;
  const std::string location = store.folder / "location";
  fs::create_directory(location);
  auto start = [&](const std::string& name) {
    store.manager->Initialize("MEMORY", location, name, "", qz::CpxPersistentStorage::InitializeAction_Open);
  };
  for (const char* name : {"../x", "a/b", "..", ".", "", "/abs", "a\\b", "file:x", "x y"}) {
    SCOPED_TRACE(name);
    qz::ExceptionType e = Thrown([&] { start(name); });
    EXPECT_EQ(FirstText(e), "Invalid value '{Value}'.");
    EXPECT_EQ(FirstValue(e, "Value"), name);
    EXPECT_FALSE(store.manager->IsRunning());
  }
  // Nothing was made, inside the location or beside it.
  EXPECT_TRUE(fs::is_empty(location));
  EXPECT_EQ(std::distance(fs::directory_iterator(store.folder.Path()), fs::directory_iterator()), 1);
  start("a.b-c_9");
  EXPECT_TRUE(store.manager->IsRunning());
  EXPECT_TRUE(fs::is_directory(location + "/a.b-c_9"));
}

TEST(StorageManagerTest, OneLiveManagerPerStoreName) {
  StoreFixture first;
  first.Start("shared");
  Ptr<CpxPersistentStorageManager> second(new CpxPersistentStorageManager(first.queues));
  auto start = [&] {
    second->Initialize("MEMORY", first.folder.Path(), "shared", "", qz::CpxPersistentStorage::InitializeAction_Open);
  };
  qz::ExceptionType e = Thrown(start);
  EXPECT_EQ(FirstText(e), "Queue '{QueueName}' already exists.");
  EXPECT_EQ(FirstValue(e, "QueueName"), "/PersistentStorage/shared");
  first.manager->Shutdown(true);
  start();
  EXPECT_TRUE(second->IsRunning());
  second->Shutdown(true);
}

// Calls that would wait for themselves fail instead: a read from a listener
// (on the worker) and calls from a read's target (which runs under the
// manager's lock).
TEST(StorageManagerTest, SelfWaitingCallsFail) {
  Journal journal;
  StoreFixture store;
  store.Start();
  MessageList seed = ListOf({PutOf("x", 1, "one")});
  store.manager->PutMessages(seed);

  std::vector<std::string> from_listener;
  MessageList list = ListOf({PutOf("x", 2, "two")});
  store.manager->PutMessages(list, Listener(journal, "reader", [&] {
    from_listener.push_back(FailureText([&] { ReadAll(*store.manager, "x"); }));
    from_listener.push_back(FailureText([&] { store.manager->GetStorageTokenManager(); }));
    // Writing from a listener is fine.
    MessageList more = ListOf({PutOf("x", 3, "three")});
    from_listener.push_back(FailureText([&] { store.manager->PutMessages(more); }));
  }));
  ASSERT_TRUE(journal.WaitFor("put x|3"));
  EXPECT_THAT(from_listener, ElementsAre("persistent storage can not be read from its own worker thread",
                                         "persistent storage can not be read from its own worker thread",
                                         "no failure"));
  // The failed first read left no token manager behind.
  EXPECT_EQ(store.manager->GetStorageTokenManager()->GetToken("t"), 1u);

  std::vector<std::string> from_target;
  auto inside = [&] {
    from_target.push_back(store.manager->IsRunning() ? "running" : "not running");
    from_target.push_back(FailureText([&] { ReadAll(*store.manager, "x"); }));
    MessageList more = ListOf({PutOf("x", 9, "nine")});
    from_target.push_back(FailureText([&] { store.manager->PutMessages(more); }));
  };
  EXPECT_THAT(ReadAll(*store.manager, "x", inside), ElementsAre("x|1 = one", "x|2 = two", "x|3 = three"));
  const char kInside[] = "persistent storage can not be used from inside one of its reads";
  EXPECT_THAT(from_target, ElementsAre("running", kInside, kInside, "running", kInside, kInside, "running", kInside,
                                       kInside));

  // What a read's target throws passes out, and the manager reads on.
  auto thrower = [] { throw std::runtime_error("target failed"); };
  EXPECT_THROW(ReadAll(*store.manager, "x", thrower), std::runtime_error);
  EXPECT_EQ(ReadAll(*store.manager, "x").size(), 3u);
}

// A processor that stops before the end of what it was handed.
class StopAtFirstRecord : public qz::MessageProcessor_PersistentStorage {
 public:
  using qz::MessageProcessor::Process;
  bool Process(qz::PtrView<qz::CpxPersistentStorageMessage_Put>) override { return false; }
};

TEST(StorageManagerTest, ReadThatStopsBeforeTheEndFails) {
  StoreFixture store;
  store.Start();
  MessageList list = ListOf({PutOf("x", 1, "one"), PutOf("x", 2, "two")});
  store.manager->PutMessages(list);
  StopAtFirstRecord processor;
  EXPECT_EQ(FailureText([&] { store.manager->GetMessages(&processor, qz::CpxPersistentStorageKey("x", 0)); }),
            "Can not process messages from persistent storage");
  EXPECT_NE(processor.GetSQN(), 0u);
}

TEST(StorageManagerTest, SecondReadWaitsForTheFirst) {
  Journal journal;
  StoreFixture store;
  store.Start();
  MessageList list = ListOf({PutOf("x", 1, "one"), PutOf("y", 1, "why")});
  store.manager->PutMessages(list);
  journal.CloseGate("get x");
  std::vector<std::string> first;
  std::thread reader([&] { first = ReadAll(*store.manager, "x"); });
  ASSERT_TRUE(journal.WaitUntilHeld());
  std::vector<std::string> second;
  std::thread other([&] {
    journal.Add("second reads");
    second = ReadAll(*store.manager, "y");
  });
  ASSERT_TRUE(journal.WaitFor("second reads"));
  qz::Thread::Sleep(20000);  // lets the second read reach its wait
  journal.OpenGate();
  reader.join();
  other.join();
  EXPECT_THAT(first, ElementsAre("x|1 = one"));
  EXPECT_THAT(second, ElementsAre("y|1 = why"));
  EXPECT_THAT(journal.Lines("get"), ElementsAre("get x", "get y"));
}

}  // namespace
