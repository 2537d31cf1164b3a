#include "qz_mux/qz_queue_mgr.h"

#include <iterator>
#include <list>
#include <map>
#include <utility>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::Message;
using qz::MessageList;
using qz::MessageQueueEvent;
using qz::Ptr;
using qz::PtrView;

class BasicQueue_InOrder;

// Events gathered under a queue lock, set once it is released. Queues here
// have few subscribers, so the common case needs no allocation.
class PendingEvents {
 public:
  void Add(Ptr<MessageQueueEvent> event) {
    if (!event) return;
    if (m_count < kInline) {
      m_inline[m_count++] = std::move(event);
    } else {
      m_more.push_back(std::move(event));
    }
  }
  void SetAll() {
    for (size_t i = 0; i < m_count; ++i) m_inline[i]->Set();
    for (const Ptr<MessageQueueEvent>& event : m_more) event->Set();
  }

 private:
  static constexpr size_t kInline = 4;
  Ptr<MessageQueueEvent> m_inline[kInline];
  size_t m_count = 0;
  std::list<Ptr<MessageQueueEvent>> m_more;
};

// The receiving side of a handle of a basic queue: what was delivered and not
// yet taken. Its mutex is taken inside the queue lock, never around it.
class QSubscriber_BasicImpl : public qz::PtrTarget_MT {
 public:
  QSubscriber_BasicImpl(PtrView<BasicQueue_InOrder> queue, PtrView<qz::MessageQueueSubscriberEvent> event);

  // Appends copies of the messages, or the list's own references; the
  // event to set when nothing waited before.
  Ptr<MessageQueueEvent> AddMessages(const MessageList& messages) { return Append(messages.begin(), messages.end()); }
  Ptr<MessageQueueEvent> AddMessages(MessageList& messages) {
    return Append(std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
  }
  // The queue has stopped: once drained, taking messages fails.
  Ptr<MessageQueueEvent> MarkStopped() {
    qz::Lock<qz::Mutex> lock(m_mutex);
    m_active = false;
    return Ptr<MessageQueueEvent>(m_event.Get());
  }
  bool GetMessages(MessageList& messages);

  std::list<QSubscriber_BasicImpl*>::iterator m_position;  // under the queue lock
  bool m_registered = false;                                // under the queue lock

 private:
  template <class It>
  Ptr<MessageQueueEvent> Append(It first, It last) {
    qz::Lock<qz::Mutex> lock(m_mutex);
    const bool was_empty = m_pending.empty();
    m_pending.insert(m_pending.end(), first, last);
    return was_empty ? Ptr<MessageQueueEvent>(m_event.Get()) : Ptr<MessageQueueEvent>();
  }

  qz::Mutex m_mutex;
  Ptr<BasicQueue_InOrder> m_queue;
  Ptr<qz::MessageQueueSubscriberEvent> m_event;
  MessageList m_pending;  // under m_mutex
  bool m_active = true;   // under m_mutex
};

// A basic queue that delivers at once, in publishing order.
class BasicQueue_InOrder : public qz::MessageQueue {
 public:
  BasicQueue_InOrder(const std::string& name, const std::string& streamUri, const qz::MessageQueueOptions& options)
      : m_name(name), m_stream_uri(streamUri), m_options(options) {}

  const std::string& GetName() const { return m_name; }

  void CreatePublisherSubscriber(Ptr<qz::QPublisherSubscriber>& out,
                                 PtrView<qz::MessageQueuePublisherEvent> publisherEvent,
                                 PtrView<qz::MessageQueueSubscriberEvent> subscriberEvent) override;

  // Delivers to every subscriber but `leftOut` (may be null).
  void Publish(const MessageList& messages, const QSubscriber_BasicImpl* leftOut) { Deliver(messages, leftOut); }
  // The same; the last subscriber gets the list's own references and the
  // list is left empty. On failure it is unchanged.
  void PublishAndClear(MessageList& messages, const QSubscriber_BasicImpl* leftOut) {
    Deliver(messages, leftOut);
    messages.clear();
  }

  void AddSubscriber(QSubscriber_BasicImpl* subscriber) {
    m_subscribers.push_front(subscriber);
    subscriber->m_position = m_subscribers.begin();
    subscriber->m_registered = true;
  }
  void RemoveSubscriber(QSubscriber_BasicImpl* subscriber) {
    qz::Lock<qz::Mutex> lock(m_lock);
    if (!subscriber->m_registered) return;
    m_subscribers.erase(subscriber->m_position);
    subscriber->m_registered = false;
  }

  // Refuses publishing from now on; each subscriber is woken once and fails
  // after it has taken what it holds.
  void Stop() {
    PendingEvents events;
    {
      qz::Lock<qz::Mutex> lock(m_lock);
      m_valid = false;
      for (QSubscriber_BasicImpl* subscriber : m_subscribers) events.Add(subscriber->MarkStopped());
    }
    events.SetAll();
  }

  [[noreturn]] void ThrowStopped() const {
    QZ_LOG_THROW(this, QZ_SERVER_MUX_QUEUE_STOPPED, Info) { log["QueueName"] = m_name; }
    QZ_UNREACHABLE();
  }

 private:
  void CheckThatQueueIsValidUnderLock() const {
    if (!m_valid) ThrowStopped();
  }

  // A const list is copied to every subscriber; a list that may be taken
  // goes to the last one by its own references.
  template <class List>
  void Deliver(List& messages, const QSubscriber_BasicImpl* leftOut) {
    for (const Ptr<Message>& message : messages) {
      // Shared messages are thread-safe already; writing the flag again
      // would race with their other holders' reads of it.
      if (message && !message->IsThreadSafe()) message->MakeThreadSafe();
    }
    PendingEvents events;
    {
      qz::Lock<qz::Mutex> lock(m_lock);
      CheckThatQueueIsValidUnderLock();
      if (messages.empty()) return;
      QSubscriber_BasicImpl* last = nullptr;
      for (QSubscriber_BasicImpl* subscriber : m_subscribers) {
        if (subscriber == leftOut) continue;
        if (last != nullptr) events.Add(last->AddMessages(std::as_const(messages)));
        last = subscriber;
      }
      if (last != nullptr) events.Add(last->AddMessages(messages));
    }
    events.SetAll();
  }

  const std::string m_name;
  const std::string m_stream_uri;
  const qz::MessageQueueOptions m_options;
  qz::Mutex m_lock;
  bool m_valid = true;                              // under m_lock
  std::list<QSubscriber_BasicImpl*> m_subscribers;  // under m_lock; borrowed
};

QSubscriber_BasicImpl::QSubscriber_BasicImpl(PtrView<BasicQueue_InOrder> queue,
                                             PtrView<qz::MessageQueueSubscriberEvent> event)
    : m_queue(queue), m_event(event) {}

bool QSubscriber_BasicImpl::GetMessages(MessageList& messages) {
  qz::Lock<qz::Mutex> lock(m_mutex);
  if (!m_pending.empty()) {
    messages.swap(m_pending);
    return true;
  }
  messages.clear();
  if (!m_active) m_queue->ThrowStopped();
  return false;
}

// One handle of a basic queue that publishes and subscribes; its own
// subscriber side never receives what it publishes.
class QPublisherSubscriber_Basic : public qz::QPublisherSubscriber {
 public:
  QPublisherSubscriber_Basic(PtrView<BasicQueue_InOrder> queue, PtrView<qz::MessageQueuePublisherEvent> publisherEvent,
                             PtrView<QSubscriber_BasicImpl> subscriber)
      : m_queue(queue), m_publisher_event(publisherEvent), m_subscriber(subscriber) {}
  ~QPublisherSubscriber_Basic() override { m_queue->RemoveSubscriber(m_subscriber.Get()); }

  void Publish(const MessageList& messages) override { m_queue->Publish(messages, m_subscriber.Get()); }
  void PublishAndClear(MessageList& messages) override { m_queue->PublishAndClear(messages, m_subscriber.Get()); }
  bool GetMessages(MessageList& messages) override { return m_subscriber->GetMessages(messages); }

 private:
  Ptr<BasicQueue_InOrder> m_queue;
  Ptr<qz::MessageQueuePublisherEvent> m_publisher_event;
  Ptr<QSubscriber_BasicImpl> m_subscriber;
};

void BasicQueue_InOrder::CreatePublisherSubscriber(Ptr<qz::QPublisherSubscriber>& out,
                                                   PtrView<qz::MessageQueuePublisherEvent> publisherEvent,
                                                   PtrView<qz::MessageQueueSubscriberEvent> subscriberEvent) {
  Ptr<QSubscriber_BasicImpl> subscriber(new QSubscriber_BasicImpl(this, subscriberEvent));
  Ptr<qz::QPublisherSubscriber> handle(new QPublisherSubscriber_Basic(this, publisherEvent, subscriber));
  {
    qz::Lock<qz::Mutex> lock(m_lock);
    AddSubscriber(subscriber.Get());
  }
  out = std::move(handle);
}

// The "BASIC" queue manager.
class QueueManager_Basic : public qz::QueueManager {
 public:
  ~QueueManager_Basic() override { Shutdown(); }

  Ptr<qz::MessageQueue> CreateQueue(const std::string& name, const std::string& streamUri, bool reliable,
                                    PtrView<qz::CpxPersistentStorageManager> storage, const std::string& dependencyName,
                                    const qz::MessageQueueOptions& options) override;
  void Shutdown() override;

 private:
  // Drops the queues only the table holds; they are not stopped.
  void PurgeUnheldQueues() {
    for (auto it = m_queues.begin(); it != m_queues.end();) {
      it = it->second->IsRefCountOne() ? m_queues.erase(it) : std::next(it);
    }
  }
  [[noreturn]] void ThrowNotAvailable(const std::string& name, const char* kind) const {
    QZ_LOG_THROW(this, "Queue '{QueueName}' can not be created: {Kind} queues are not available", Error) {
      log["QueueName"] = name;
      log["Kind"] = kind;
    }
    QZ_UNREACHABLE();
  }

  qz::Mutex m_mutex;
  std::map<std::string, Ptr<BasicQueue_InOrder>> m_queues;  // under m_mutex
};

Ptr<qz::MessageQueue> QueueManager_Basic::CreateQueue(const std::string& name, const std::string& streamUri,
                                                      bool reliable, PtrView<qz::CpxPersistentStorageManager>,
                                                      const std::string&, const qz::MessageQueueOptions& options) {
  if (name.empty()) {
    QZ_LOG_THROW(this, QZ_SERVER_MUX_INVALID_QUEUE_NAME, Error) { log["QueueName"] = name; }
  }
  qz::Lock<qz::Mutex> lock(m_mutex);
  PurgeUnheldQueues();
  if (m_queues.count(name) != 0) {
    QZ_LOG_THROW(this, QZ_SERVER_MUX_QUEUE_EXISTS, Error) { log["QueueName"] = name; }
  }
  if (options.OutOfOrderDelay > 0) {
    if (options.MaxDelay == 0) {
      QZ_LOG_THROW(this, QZ_SERVER_MUX_QUEUE_INVALID_OOO_MAXDELAY, Error) { log["QueueName"] = name; }
    }
    if (options.SetServerTimestamp) {
      QZ_LOG_THROW(this, QZ_SERVER_MUX_QUEUE_INVALID_OOO_SCT, Error) { log["QueueName"] = name; }
    }
    ThrowNotAvailable(name, "out-of-order");
  }
  if (reliable) ThrowNotAvailable(name, "reliable");
  if (options.MaxDelay > 0 || options.SetServerTimestamp) ThrowNotAvailable(name, "timestamp-ordered");
  Ptr<BasicQueue_InOrder> queue(new BasicQueue_InOrder(name, streamUri, options));
  m_queues.emplace(name, queue);
  return Ptr<qz::MessageQueue>(queue.Get());
}

void QueueManager_Basic::Shutdown() {
  // The queues are stopped outside the manager lock: stopping wakes their
  // subscribers, whose events may take locks held around CreateQueue.
  std::map<std::string, Ptr<BasicQueue_InOrder>> queues;
  {
    qz::Lock<qz::Mutex> lock(m_mutex);
    queues.swap(m_queues);
  }
  for (auto& [name, queue] : queues) queue->Stop();
}

}  // namespace qzi

namespace qz {

Ptr<QueueManager> QueueManager::Get(const std::string& key) {
  QueueManagerFactory* factory = QueueManagerFactory::Get();
  return Ptr<QueueManager>(factory != nullptr ? factory->Create(key) : nullptr);
}

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((qz::QueueManagerFactory), qzi::QueueManager_Basic, "BASIC")
