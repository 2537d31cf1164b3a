#ifndef QZ_MUX_QZ_QUEUE_MGR_H
#define QZ_MUX_QZ_QUEUE_MGR_H

// The handles through which messages enter and leave a message queue. A queue
// hands them out; the caller holds them through Ptr and releasing the last
// reference leaves the queue. A handle is used by one thread at a time, while
// the queue delivers to it from other threads.

#include "qz_mux/qz_mux_export.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_ptr.h"

namespace qz {

class QZ_MUX_EXPORT QPublisher : public virtual PtrTarget_MT {
 public:
  ~QPublisher() override = default;
  // Makes the messages thread-safe and delivers them, in list order, to every
  // subscriber of the queue except the publishing handle's own subscriber
  // side. An empty list delivers nothing. Throws qz::ExceptionType when the
  // queue refuses them (a stopped queue, for instance).
  virtual void Publish(const MessageList& messages) = 0;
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

}  // namespace qz

#endif
