#ifndef QZ_SYSTEM_QZ_POLLABLE_EVENTS_H
#define QZ_SYSTEM_QZ_POLLABLE_EVENTS_H

// A process-wide pool of NSPR pollable events (descriptors one thread can
// signal and another can poll), reused across takers.

#include <list>

#include "qz_system/qz_locks.h"
#include "qz_system/qz_system_export.h"

struct PRFileDesc;

namespace qz {

class QZ_SYSTEM_EXPORT PollableEventWrapper {
 public:
  virtual PRFileDesc* GetPollableEvent() const = 0;
  virtual ~PollableEventWrapper() = default;
};

class QZ_SYSTEM_EXPORT PollableEventWrapper_Basic : public PollableEventWrapper {
 public:
  // Makes the event; throws when NSPR cannot.
  PollableEventWrapper_Basic();
  PollableEventWrapper_Basic(const PollableEventWrapper_Basic&) = delete;
  PollableEventWrapper_Basic& operator=(const PollableEventWrapper_Basic&) = delete;
  ~PollableEventWrapper_Basic() override;

  PRFileDesc* GetPollableEvent() const override { return m_event; }

 private:
  friend class PollableEventPool_Basic;
  PRFileDesc* m_event = nullptr;
  std::list<PollableEventWrapper_Basic*>::iterator m_place;
};

// Thread-safe. A taker gives each wrapper back exactly once, to the same pool.
class QZ_SYSTEM_EXPORT PollableEventPool {
 public:
  // The pool (level 0), or null outside its lifetime.
  static PollableEventPool* Get();

  // A ready event; throws when a new one is needed and cannot be made.
  virtual PollableEventWrapper* AcquirePollableEvent() = 0;
  virtual void ReleasePollableEvent(PollableEventWrapper* wrapper) = 0;
  virtual ~PollableEventPool() = default;
};

class QZ_SYSTEM_EXPORT PollableEventPool_Basic : public PollableEventPool {
 public:
  // Starts with four free events.
  PollableEventPool_Basic();
  // Destroys the free events; events still in use stay with their takers.
  ~PollableEventPool_Basic() override;

  PollableEventWrapper* AcquirePollableEvent() override;
  // Keeps at most twice as many free events as are in use, once both counts
  // reach 32.
  void ReleasePollableEvent(PollableEventWrapper* wrapper) override;

  size_t GetFreeCount() const;
  size_t GetInUseCount() const;
  unsigned GetMadeCount() const;

 private:
  Mutex m_mutex;
  std::list<PollableEventWrapper_Basic*> m_free;
  std::list<PollableEventWrapper_Basic*> m_in_use;
  unsigned m_made = 0;
};

}  // namespace qz

#endif
