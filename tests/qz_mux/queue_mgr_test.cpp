// The "BASIC" queue manager as far as it serves persistent storage: in-order
// basic queues, publisher-subscriber handles, their events, and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_mux/qz_queue_mgr.h"
#include "qz_system/qz_message.h"

namespace {

using qz::MessageList;
using qz::MessageQueueOptions;
using qz::Ptr;
using qz::PtrView;
using qz::QPublisherSubscriber;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using testing::ElementsAre;

// Counts its Sets and runs an action on each.
class CountingEvent : public qz::MessageQueueSubscriberEvent {
 public:
  void Set() override {
    sets.fetch_add(1);
    if (action) action();
  }
  std::atomic<int> sets{0};
  std::function<void()> action;
};

// Messages told apart by their timestamps.
Ptr<qz::Message> Stamped(int64_t timestamp) { return Ptr<qz::Message>(new qz::ControlMessage_Heartbeat(timestamp)); }

MessageList Stamps(std::initializer_list<int64_t> stamps) {
  MessageList list;
  for (int64_t stamp : stamps) list.push_back(Stamped(stamp));
  return list;
}

std::vector<int64_t> Taken(QPublisherSubscriber& endpoint) {
  MessageList list;
  endpoint.GetMessages(list);
  std::vector<int64_t> stamps;
  for (const Ptr<qz::Message>& message : list) stamps.push_back(message->GetTimestamp());
  return stamps;
}

struct Endpoint {
  Ptr<CountingEvent> event{new CountingEvent()};
  Ptr<QPublisherSubscriber> handle;
};

Endpoint Join(qz::MessageQueue& queue) {
  Endpoint endpoint;
  queue.CreatePublisherSubscriber(endpoint.handle, PtrView<qz::MessageQueuePublisherEvent>(), endpoint.event.Get());
  return endpoint;
}

Ptr<qz::MessageQueue> Create(qz::QueueManager& manager, const std::string& name,
                             const MessageQueueOptions& options = MessageQueueOptions(), bool reliable = false) {
  return manager.CreateQueue(name, "", reliable, PtrView<qz::CpxPersistentStorageManager>(), "", options);
}

// A queue of a new manager with two endpoints.
struct TwoEndpoints {
  explicit TwoEndpoints(const std::string& name)
      : manager(qz::QueueManager::Get("BASIC")), queue(Create(*manager, name)), a(Join(*queue)), b(Join(*queue)) {}
  Ptr<qz::QueueManager> manager;
  Ptr<qz::MessageQueue> queue;
  Endpoint a;
  Endpoint b;
};

TEST(QueueManagerTest, RegistryGivesIndependentManagersForBasicOnly) {
  EXPECT_FALSE(qz::QueueManager::Get("NO SUCH KIND"));
  Ptr<qz::QueueManager> first = qz::QueueManager::Get("BASIC");
  Ptr<qz::QueueManager> second = qz::QueueManager::Get("BASIC");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
  // Separate tables: one name in each.
  Ptr<qz::MessageQueue> a = Create(*first, "q");
  Ptr<qz::MessageQueue> b = Create(*second, "q");
  EXPECT_NE(a.Get(), b.Get());

  const MessageQueueOptions defaults;
  EXPECT_EQ(defaults.OutOfOrderDelay, 0);
  EXPECT_EQ(defaults.MaxDelay, 0);
  EXPECT_FALSE(defaults.SetServerTimestamp);
  EXPECT_EQ(defaults.TimeScale, 1.0);
  EXPECT_TRUE(defaults.Reliability == qz::ReliabilityParams());
}

TEST(QueueManagerTest, PublishReachesEveryEndpointButThePublisherOwn) {
  TwoEndpoints q("q");
  Endpoint& a = q.a;
  Endpoint& b = q.b;
  Endpoint c = Join(*q.queue);

  a.handle->Publish(Stamps({1, 2}));
  a.handle->Publish(Stamps({3}));
  b.handle->Publish(Stamps({4}));
  a.handle->Publish(MessageList());

  // Oldest first; one Set per change from nothing waiting to something.
  EXPECT_THAT(Taken(*a.handle), ElementsAre(4));
  EXPECT_THAT(Taken(*b.handle), ElementsAre(1, 2, 3));
  EXPECT_THAT(Taken(*c.handle), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(a.event->sets, 1);
  EXPECT_EQ(b.event->sets, 1);
  EXPECT_EQ(c.event->sets, 1);

  // Nothing waits: false and an emptied list.
  MessageList list = Stamps({9});
  EXPECT_FALSE(c.handle->GetMessages(list));
  EXPECT_TRUE(list.empty());

  // The caller's list is exchanged, not dropped.
  a.handle->Publish(Stamps({5, 6}));
  EXPECT_EQ(c.event->sets, 2);
  list = Stamps({7});
  EXPECT_TRUE(c.handle->GetMessages(list));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_THAT(Taken(*c.handle), ElementsAre(7));

  // A released handle receives nothing more and the others go on.
  b.handle.Reset();
  a.handle->Publish(Stamps({8}));
  EXPECT_THAT(Taken(*c.handle), ElementsAre(8));
}

TEST(QueueManagerTest, EventsAreSetOutsideTheQueueLock) {
  // An event that publishes into its own queue would wait for itself if
  // the queue still held its lock.
  TwoEndpoints q("q");
  Endpoint& a = q.a;
  Endpoint& b = q.b;
  int echoes = 0;
  b.event->action = [&] {
    if (echoes++ == 0) b.handle->Publish(Stamps({100}));
  };
  a.handle->Publish(Stamps({1}));
  EXPECT_THAT(Taken(*a.handle), ElementsAre(100));
  EXPECT_THAT(Taken(*b.handle), ElementsAre(1));
}

TEST(QueueManagerTest, StoppedQueueDrainsThenFails) {
  TwoEndpoints q("stopping");
  qz::QueueManager* manager = q.manager.Get();
  Endpoint& a = q.a;
  Endpoint& b = q.b;
  a.handle->Publish(Stamps({1, 2}));
  ASSERT_EQ(b.event->sets, 1);

  manager->Shutdown();
  EXPECT_EQ(b.event->sets, 2);  // woken once by the stop
  EXPECT_EQ(a.event->sets, 1);

  EXPECT_THAT(Taken(*b.handle), ElementsAre(1, 2));
  for (QPublisherSubscriber* handle : {b.handle.Get(), a.handle.Get()}) {
    MessageList list;
    qz::ExceptionType e = Thrown([&] { handle->GetMessages(list); });
    EXPECT_EQ(FirstText(e), "Queue '{QueueName}' has been stopped.");
    EXPECT_EQ(FirstValue(e, "QueueName"), "stopping");
  }
  qz::ExceptionType e = Thrown([&] { a.handle->Publish(Stamps({3})); });
  EXPECT_EQ(FirstText(e), "Queue '{QueueName}' has been stopped.");

  // The name is free again.
  Ptr<qz::MessageQueue> again = Create(*manager, "stopping");
  EXPECT_NE(again.Get(), q.queue.Get());
}

TEST(QueueManagerTest, CreateQueueRefusals) {
  Ptr<qz::QueueManager> manager = qz::QueueManager::Get("BASIC");
  Ptr<qz::MessageQueue> held = Create(*manager, "held");
  Create(*manager, "unheld");  // only the manager holds it

  struct Case {
    std::string name;
    MessageQueueOptions options;
    bool reliable;
    std::string failure;  // empty: created
  };
  const Case cases[] = {
      {"held", MessageQueueOptions(), false, "Queue '{QueueName}' already exists."},
      {"unheld", MessageQueueOptions(), false, ""},
      {"", MessageQueueOptions(), false, "The requested queue name ('{QueueName}') is invalid."},
      {"r", MessageQueueOptions(), true, "Queue '{QueueName}' can not be created: {Kind} queues are not available"},
      {"o", MessageQueueOptions(5, 0, true), false,
       "Out Of Order delay is greater than 0, but Max Delay is 0 on Queue '{QueueName}'. Out Of Order Delay only "
       "valid when Max Delay is greater than 0."},
      {"o", MessageQueueOptions(5, 10, true), false,
       "Cannot 'Set Current Timestamp' on messages received in an Out of Order queue. Queue '{QueueName}' not "
       "created."},
      {"o", MessageQueueOptions(5, 10), false,
       "Queue '{QueueName}' can not be created: {Kind} queues are not available"},
      {"t", MessageQueueOptions(0, 10), false,
       "Queue '{QueueName}' can not be created: {Kind} queues are not available"},
      {"n", MessageQueueOptions(-5, 0), false, ""},  // a negative delay is in order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure.empty()) {
      EXPECT_TRUE(Create(*manager, c.name, c.options, c.reliable));
    } else {
      qz::ExceptionType e = Thrown([&] { Create(*manager, c.name, c.options, c.reliable); });
      EXPECT_EQ(FirstText(e), c.failure);
      EXPECT_EQ(FirstValue(e, "QueueName"), c.name);
    }
  }
}

}  // namespace
