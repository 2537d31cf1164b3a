#include "qz_system/qz_pollable_events.h"

#include <prio.h>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {
StaticObject<PollableEventPool, PollableEventPool_Basic> g_pool(0);
}  // namespace

PollableEventPool* PollableEventPool::Get() { return g_pool.Get(); }

PollableEventWrapper_Basic::PollableEventWrapper_Basic() : m_event(PR_NewPollableEvent()) {
  if (m_event == nullptr) {
    QZ_LOG_THROW(this, "Could not create a pollable event. Please, re-run the program", Error) {
      log["Reason"] = GetNsprErrorText();
    }
  }
}

PollableEventWrapper_Basic::~PollableEventWrapper_Basic() {
  if (m_event) PR_DestroyPollableEvent(m_event);
}

PollableEventPool_Basic::PollableEventPool_Basic() {
  PollableEventWrapper* first[4];
  for (auto*& wrapper : first) wrapper = AcquirePollableEvent();
  for (auto* wrapper : first) ReleasePollableEvent(wrapper);
}

PollableEventPool_Basic::~PollableEventPool_Basic() {
  Lock<Mutex> lock(m_mutex);
  for (auto* wrapper : m_free) delete wrapper;
  m_free.clear();
  QZ_LOG(this, "Pollable events used:", Debug) { log["cnt"] = m_made; }
  m_in_use.clear();
}

PollableEventWrapper* PollableEventPool_Basic::AcquirePollableEvent() {
  Lock<Mutex> lock(m_mutex);
  PollableEventWrapper_Basic* wrapper;
  if (m_free.empty()) {
    ++m_made;
    wrapper = new PollableEventWrapper_Basic();
  } else {
    wrapper = m_free.front();
    m_free.pop_front();
  }
  m_in_use.push_front(wrapper);
  wrapper->m_place = m_in_use.begin();
  return wrapper;
}

void PollableEventPool_Basic::ReleasePollableEvent(PollableEventWrapper* given) {
  auto* wrapper = static_cast<PollableEventWrapper_Basic*>(given);
  Lock<Mutex> lock(m_mutex);
  m_in_use.erase(wrapper->m_place);
  m_free.push_front(wrapper);
  wrapper->m_place = m_free.begin();
  size_t free_count = m_free.size();
  size_t in_use = m_in_use.size();
  if (free_count >= 32 && in_use >= 32 && free_count > 2 * in_use) {
    for (size_t excess = free_count - 2 * in_use; excess > 0; --excess) {
      delete m_free.front();
      m_free.pop_front();
    }
  }
}

size_t PollableEventPool_Basic::GetFreeCount() const {
  Lock<const Mutex> lock(m_mutex);
  return m_free.size();
}

size_t PollableEventPool_Basic::GetInUseCount() const {
  Lock<const Mutex> lock(m_mutex);
  return m_in_use.size();
}

unsigned PollableEventPool_Basic::GetMadeCount() const {
  Lock<const Mutex> lock(m_mutex);
  return m_made;
}

}  // namespace qz
