#include "qz_system/qz_static_object.h"

#include <prthread.h>

#include <iterator>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"

namespace qz {

constinit StaticObjectBase* StaticObjectManager::m_objects_tmp_list_head = nullptr;
constinit StaticObjectList* StaticObjectManager::m_objects_list = nullptr;
constinit ReentrantMutex* StaticObjectManager::m_objects_list_mutex = nullptr;
constinit bool StaticObjectManager::m_initialized = false;
constinit bool StaticObjectManager::m_shut_down = false;
constinit bool StaticObjectManager::m_creating_objects = false;
constinit bool StaticObjectManager::m_creating_objects_restart = false;

namespace {

// Clears the running-pass flag however the pass ends, so a failed Create does
// not leave later passes refusing to run.
struct CreatingPass {
  CreatingPass() { StaticObjectManager::m_creating_objects = true; }
  ~CreatingPass() { StaticObjectManager::m_creating_objects = false; }
};

}  // namespace

void StaticObjectManager::RegisterObject(StaticObjectBase* object) {
  if (object == nullptr) return;
  if (!m_initialized) {
    // A holder registered twice must not form a cycle in the pending list.
    for (StaticObjectBase* p = m_objects_tmp_list_head; p; p = p->m_next) {
      if (p == object) return;
    }
    object->m_next = m_objects_tmp_list_head;
    m_objects_tmp_list_head = object;
    return;
  }
  if (m_shut_down || m_objects_list_mutex == nullptr) return;
  Lock<ReentrantMutex> lock(*m_objects_list_mutex);
  m_objects_list->emplace(object, std::string());
}

void StaticObjectManager::UnregisterObject(StaticObjectBase* object) {
  if (object == nullptr || m_shut_down) return;
  if (!m_initialized) {
    for (StaticObjectBase** link = &m_objects_tmp_list_head; *link; link = &(*link)->m_next) {
      if (*link == object) {
        *link = object->m_next;
        object->m_next = nullptr;
        return;
      }
    }
    return;
  }
  Lock<ReentrantMutex> lock(*m_objects_list_mutex);
  if (m_objects_list->count(object) == 0) return;
  if (object->IsCreated()) object->Destroy();
  m_objects_list->erase(object);
}

void StaticObjectManager::Initialize() {
  if (m_initialized) return;
  m_objects_list_mutex = new ReentrantMutex();
  m_objects_list = new StaticObjectList();
  while (StaticObjectBase* object = m_objects_tmp_list_head) {
    m_objects_tmp_list_head = object->m_next;
    object->m_next = nullptr;
    m_objects_list->emplace(object, std::string());
  }
  m_initialized = true;
  CreateObjects(std::string());
}

void StaticObjectManager::CreateObjects(const std::string& tag) {
  if (m_objects_list_mutex == nullptr) return;
  Lock<ReentrantMutex> lock(*m_objects_list_mutex);
  if (m_creating_objects) {
    m_creating_objects_restart = true;
    return;
  }
  CreatingPass pass;
  do {
    m_creating_objects_restart = false;
    for (auto it = m_objects_list->begin(); it != m_objects_list->end();) {
      StaticObjectBase* object = it->first;
      if (!object->IsCreated()) {
        object->Create();
        // The Create may have added or removed entries: find our place again.
        auto self = m_objects_list->find(object);
        if (self != m_objects_list->end()) self->second = tag;
        if (m_creating_objects_restart) break;
        it = m_objects_list->upper_bound(object);
      } else {
        ++it;
      }
    }
  } while (m_creating_objects_restart);
}

void StaticObjectManager::DestroyObjects(const std::string& tag) {
  if (m_shut_down || m_objects_list_mutex == nullptr) return;
  Lock<ReentrantMutex> lock(*m_objects_list_mutex);
  auto it = m_objects_list->end();
  while (it != m_objects_list->begin()) {
    --it;
    if (!tag.empty() && it->second != tag) continue;
    StaticObjectBase* object = it->first;
    if (object->IsCreated()) object->Destroy();
    // The Destroy may have registered objects: erase by key and continue below it.
    it = m_objects_list->upper_bound(object);
    auto self = m_objects_list->find(object);
    if (self != m_objects_list->end()) m_objects_list->erase(self);
  }
}

void StaticObjectManager::Shutdown() {
  if (m_shut_down) return;
  DestroyObjects(std::string());
  m_shut_down = true;
  delete m_objects_list_mutex;
  m_objects_list_mutex = nullptr;
  delete m_objects_list;
  m_objects_list = nullptr;
}

OnceGuard::OnceGuard(std::atomic<int32_t>& word) : m_word(word) {
  if (m_word.load(std::memory_order_acquire) == 2) return;
  int32_t previous = m_word.exchange(1, std::memory_order_acq_rel);
  if (previous == 0) {
    m_armed = true;
  } else if (previous == 1) {
    while (m_word.load(std::memory_order_acquire) != 2) PR_Sleep(PR_INTERVAL_NO_WAIT);
  } else {
    m_word.store(2, std::memory_order_release);
  }
}

void BuildMatcher::MatchMeRelease() {}

}  // namespace qz
