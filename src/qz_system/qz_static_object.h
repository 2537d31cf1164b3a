#ifndef QZ_SYSTEM_QZ_STATIC_OBJECT_H
#define QZ_SYSTEM_QZ_STATIC_OBJECT_H

// Process-wide singletons. Each is a holder with an initialisation level that
// registers itself while its library loads; the manager creates all of them in
// ascending level (ties by ascending address) when the application initialises
// and destroys them in exactly the reverse order at shutdown. Access never
// creates: a singleton reads as null before creation and after destruction.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class ReentrantMutex;

class QZ_SYSTEM_EXPORT StaticObjectBase {
 public:
  explicit StaticObjectBase(int level) : m_level(level) {}
  StaticObjectBase(const StaticObjectBase&) = default;
  StaticObjectBase& operator=(const StaticObjectBase&) = default;

  int GetInitLevel() const { return m_level; }
  virtual bool IsCreated() const = 0;
  virtual void Create() = 0;
  virtual void Destroy() = 0;

 protected:
  ~StaticObjectBase() = default;

  int m_level;
  bool m_created = false;

 private:
  friend class StaticObjectManager;
  StaticObjectBase* m_next = nullptr;  // link of the pending list
};

// Orders the registry by creation order: lower level first, then lower address.
struct StaticObjectOrder {
  bool operator()(const StaticObjectBase* a, const StaticObjectBase* b) const {
    if (a->GetInitLevel() != b->GetInitLevel()) return a->GetInitLevel() < b->GetInitLevel();
    return a < b;
  }
};

// Registered object -> tag (the library whose creation pass created it).
using StaticObjectList = std::map<StaticObjectBase*, std::string, StaticObjectOrder>;

// The registry of all static objects. All members are static. After Initialize
// every operation holds one re-entrant lock for its whole work, including the
// objects' Create and Destroy, which may therefore register objects, load
// libraries or create objects again on the same thread.
class QZ_SYSTEM_EXPORT StaticObjectManager {
 public:
  // Before Initialize: onto the pending list (no lock; the loader runs static
  // initialisers one library at a time). After: into the registry, uncreated.
  // After Shutdown: ignored. Registering an object twice leaves one entry.
  static void RegisterObject(StaticObjectBase* object);
  // Destroys the object when created and forgets it; does nothing after Shutdown.
  static void UnregisterObject(StaticObjectBase* object);
  // Must run once, on one thread, before any other thread uses the manager.
  static void Initialize();
  // Creates every uncreated object in creation order and tags it. A call from
  // inside a Create only makes the running pass start over. An exception from a
  // Create reaches the caller; objects created so far stay created.
  static void CreateObjects(const std::string& tag);
  // Destroys and forgets the objects carrying `tag` (all when empty), in
  // destruction order.
  static void DestroyObjects(const std::string& tag);
  // Destroys everything and frees the registry; final. Must not run
  // concurrently with any other operation.
  static void Shutdown();

  static bool IsInitialized() { return m_initialized; }
  static bool IsShutDown() { return m_shut_down; }

  // Constant-initialised so the manager works from the first static initialiser.
  static constinit StaticObjectBase* m_objects_tmp_list_head;
  static constinit StaticObjectList* m_objects_list;
  static constinit ReentrantMutex* m_objects_list_mutex;
  static constinit bool m_initialized;
  static constinit bool m_shut_down;
  static constinit bool m_creating_objects;
  static constinit bool m_creating_objects_restart;
};

// The holder template: Traits say how the held object is made and dropped.
template <class Ref, class Pointer, class Traits>
class StaticObjectGeneric : public StaticObjectBase {
 public:
  explicit StaticObjectGeneric(int level) : StaticObjectBase(level) { StaticObjectManager::RegisterObject(this); }
  StaticObjectGeneric(const StaticObjectGeneric&) = delete;
  StaticObjectGeneric& operator=(const StaticObjectGeneric&) = delete;
  // Does not destroy the held object: only the manager does.
  virtual ~StaticObjectGeneric() = default;

  bool IsCreated() const override { return Traits::IsCreated(m_holder); }
  void Create() override {
    Traits::Create(m_holder);
    m_created = true;
  }
  void Destroy() override {
    Traits::Destroy(m_holder);
    m_created = false;
  }

 protected:
  Pointer m_holder = nullptr;
};

template <class T, class Impl>
struct StaticObjectTraits_Default {
  static bool IsCreated(T* holder) { return holder != nullptr; }
  static void Create(T*& holder) { holder = new Impl(); }
  static void Destroy(T*& holder) {
    delete holder;
    holder = nullptr;
  }
};

template <class T, class Impl>
struct StaticObjectTraits_Ptr {
  static bool IsCreated(Ptr<T>* holder) { return holder != nullptr && *holder; }
  static void Create(Ptr<T>*& holder) {
    Ptr<T>* fresh = new Ptr<T>();
    *fresh = new Impl();
    holder = fresh;
  }
  static void Destroy(Ptr<T>*& holder) {
    delete holder;  // drops the manager's reference; other holders may keep the object
    holder = nullptr;
  }
};

// A singleton held by plain pointer; Get() is null outside its lifetime.
template <class T, class Impl = T>
class StaticObject : public StaticObjectGeneric<T&, T*, StaticObjectTraits_Default<T, Impl>> {
 public:
  explicit StaticObject(int level) : StaticObjectGeneric<T&, T*, StaticObjectTraits_Default<T, Impl>>(level) {}
  T* Get() const { return this->m_holder; }
  T* operator->() const { return this->m_holder; }
  T& operator*() const { return *this->m_holder; }
};

// A counted singleton: callers may keep their own references, so the object
// can outlive its destruction by the manager.
template <class T, class Impl = T>
class StaticPtrObject : public StaticObjectGeneric<T*, Ptr<T>*, StaticObjectTraits_Ptr<T, Impl>> {
 public:
  explicit StaticPtrObject(int level)
      : StaticObjectGeneric<T*, Ptr<T>*, StaticObjectTraits_Ptr<T, Impl>>(level) {}
  T* Get() const { return this->m_holder ? this->m_holder->Get() : nullptr; }
  T* operator->() const { return Get(); }
};

// One-time set-up of a function-local static. The word is 0 (not started),
// 1 (in progress) or 2 (done). The first thread to arrive is armed and does the
// set-up; others wait (yielding) until the word is 2. Finish, also run when the
// set-up throws, sets 2 so no thread is left waiting.
class QZ_SYSTEM_EXPORT OnceGuard {
 public:
  explicit OnceGuard(std::atomic<int32_t>& word);
  OnceGuard(const OnceGuard&) = delete;
  OnceGuard& operator=(const OnceGuard&) = delete;
  ~OnceGuard() { Finish(); }

  bool IsArmed() const { return m_armed; }
  void Finish() {
    if (m_armed) {
      m_word.store(2, std::memory_order_release);
      m_armed = false;
    }
  }

  static bool IsDone(const std::atomic<int32_t>& word) { return word.load(std::memory_order_acquire) == 2; }

 private:
  std::atomic<int32_t>& m_word;
  bool m_armed = false;
};

// Every module that includes the base header imports this function, so it
// cannot be loaded against a system library that lacks it.
class QZ_SYSTEM_EXPORT BuildMatcher {
 public:
  static void MatchMeRelease();
  BuildMatcher& operator=(const BuildMatcher&) { return *this; }
};

namespace {
[[maybe_unused]] __attribute__((used)) void (*const qz_build_matcher_hook_)() = &BuildMatcher::MatchMeRelease;
}  // namespace

}  // namespace qz

#endif
