#ifndef QZ_MUX_QZ_QUEUE_MGR_H
#define QZ_MUX_QZ_QUEUE_MGR_H

// Named message queues of one process. A queue manager, obtained by key from
// its registry, creates and registers the queues; callers join a queue
// through handles (publishers and subscribers) and are woken through events
// they hand to the queue. Every class here is shared between threads through
// atomic reference counts; the managers and queues are thread-safe.
//
// Failures are logged and thrown as qz::ExceptionType; queue failures carry
// the named value "QueueName".

#include <cstdint>
#include <string>

#include "qz_mux/qz_mux_export.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_ptr.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"

namespace qz {

class CpxPersistentStorageManager;

// The options of a new queue, copied into it. The defaults make an in-order
// queue that keeps no clock.
class QZ_MUX_EXPORT MessageQueueOptions {
 public:
  explicit MessageQueueOptions(int64_t outOfOrderDelay = 0, int64_t maxDelay = 0, bool setServerTimestamp = false,
                               double timeScale = 1.0, const ReliabilityParams& reliability = ReliabilityParams())
      : Reliability(reliability),
        OutOfOrderDelay(outOfOrderDelay),
        MaxDelay(maxDelay),
        SetServerTimestamp(setServerTimestamp),
        TimeScale(timeScale) {}

  ReliabilityParams Reliability;  // read by reliable queues only
  int64_t OutOfOrderDelay;        // microseconds; above 0 the queue is out of order
  int64_t MaxDelay;               // microseconds a message may come late
  bool SetServerTimestamp;        // the queue stamps what it receives
  double TimeScale;               // message-time microseconds per wall-clock microsecond
};

// A notification from a queue; Set runs on the thread that caused it, never
// under a queue lock, and must not block for long.
class QZ_MUX_EXPORT MessageQueueEvent : public virtual PtrTarget_MT {
 public:
  ~MessageQueueEvent() override = default;
  virtual void Set() = 0;
};

class QZ_MUX_EXPORT MessageQueuePublisherEvent : public MessageQueueEvent {};

// Set when messages start to wait for the subscriber (once per change from
// none waiting to some) and once when the queue stops.
class QZ_MUX_EXPORT MessageQueueSubscriberEvent : public MessageQueueEvent {};

// The handles through which messages enter and leave a message queue. A queue
// hands them out; the caller holds them through Ptr and releasing the last
// reference leaves the queue. A handle is used by one thread at a time, while
// the queue delivers to it from other threads.

class QZ_MUX_EXPORT QPublisher : public virtual PtrTarget_MT {
 public:
  ~QPublisher() override = default;
  // Makes the messages thread-safe and delivers them, in list order, to every
  // subscriber of the queue except the publishing handle's own subscriber
  // side. An empty list delivers nothing. Throws qz::ExceptionType when the
  // queue refuses them (a stopped queue, for instance).
  virtual void Publish(const MessageList& messages) = 0;
  // Publish, and the list is empty afterwards (unchanged when it throws). A
  // queue may move the messages instead of copying them.
  virtual void PublishAndClear(MessageList& messages) {
    Publish(messages);
    messages.clear();
  }
};

class QZ_MUX_EXPORT QSubscriber : public virtual PtrTarget_MT {
 public:
  ~QSubscriber() override = default;
  // Without blocking: when messages wait, `messages` takes all of them, oldest
  // first, and the result is true; pass an empty list (its content is
  // exchanged into the handle). When none waits the list is emptied and the
  // result is false. Throws qz::ExceptionType once the queue has stopped and
  // everything delivered before has been taken.
  virtual bool GetMessages(MessageList& messages) = 0;
};

// One handle that both publishes to a queue and receives from it; what it
// publishes never comes back to itself.
class QZ_MUX_EXPORT QPublisherSubscriber : public QPublisher, public QSubscriber {
 public:
  ~QPublisherSubscriber() override = default;
};

class QZ_MUX_EXPORT MessageQueue : public PtrTarget_MT {
 public:
  ~MessageQueue() override = default;
  // Stores a new handle that publishes to and receives from this queue in
  // `out` (releasing what it held). The queue sets `subscriberEvent` (may be
  // empty) as its subscriber side's event; the publisher event may be empty.
  virtual void CreatePublisherSubscriber(Ptr<QPublisherSubscriber>& out,
                                         PtrView<MessageQueuePublisherEvent> publisherEvent,
                                         PtrView<MessageQueueSubscriberEvent> subscriberEvent) = 0;
};

// The registry of the named queues of one process.
class QZ_MUX_EXPORT QueueManager : public PtrTarget_MT {
 public:
  ~QueueManager() override = default;

  // A new, independent manager of the kind registered under the key ("BASIC"
  // is the system's), or an empty Ptr for a key without registration.
  static Ptr<QueueManager> Get(const std::string& key);

  // Creates and registers a queue under the name; first drops the registered
  // queues that nobody but the manager holds. `streamUri` is kept by the
  // queue; the storage manager and the dependency name serve reliable queues.
  // Throws (logged) "Queue '{QueueName}' already exists." when the name is
  // held, "The requested queue name ('{QueueName}') is invalid." for an
  // empty name, and refuses the kinds not built yet (reliable, out of order,
  // timestamp ordering).
  virtual Ptr<MessageQueue> CreateQueue(const std::string& name, const std::string& streamUri, bool reliable,
                                        PtrView<CpxPersistentStorageManager> storage,
                                        const std::string& dependencyName, const MessageQueueOptions& options) = 0;
  // Stops every registered queue (their subscribers drain what they hold and
  // then get "Queue '{QueueName}' has been stopped.") and unregisters them.
  virtual void Shutdown() = 0;
};

using QueueManagerFactory = Factory_0<QueueManager, std::string>;

}  // namespace qz

#endif
