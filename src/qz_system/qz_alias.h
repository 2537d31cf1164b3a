#ifndef QZ_SYSTEM_QZ_ALIAS_H
#define QZ_SYSTEM_QZ_ALIAS_H

// Aliases: non-owning pointers that their target clears when it is destroyed.
// Used where an owning pointer would make a cycle (a child's link to its
// parent). Not locked: a target and all its aliases belong to one thread at a
// time.

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class AliasTarget;

// Base of every alias. It is its own entry in the target's doubly linked alias
// list, so registering and unregistering allocate nothing and take constant time.
class QZ_SYSTEM_EXPORT AliasBase : public MultyThreadObject {
 public:
  virtual void OnTargetDestroyed() = 0;

 protected:
  AliasBase() = default;
  AliasBase(const AliasBase&) {}  // a copy is not registered anywhere
  AliasBase& operator=(const AliasBase&) { return *this; }
  ~AliasBase() = default;

  void AddAlias(AliasTarget& target);
  void RemoveAlias(AliasTarget& target);

 private:
  friend class AliasTarget;
  AliasBase* m_prev = nullptr;
  AliasBase* m_next = nullptr;
};

// Base of objects that aliases may point at.
class QZ_SYSTEM_EXPORT AliasTarget : public virtual MultyThreadObject {
 public:
  AliasTarget() = default;
  AliasTarget(const AliasTarget&) {}  // the source's aliases stay with the source
  AliasTarget& operator=(const AliasTarget&) { return *this; }
  // Tells every alias, newest first, that the target is gone.
  virtual ~AliasTarget();

 protected:
  void AddAlias(AliasBase* alias);
  void RemoveAlias(AliasBase* alias);

 private:
  friend class AliasBase;
  AliasBase* m_head = nullptr;
};

inline void AliasBase::AddAlias(AliasTarget& target) { target.AddAlias(this); }
inline void AliasBase::RemoveAlias(AliasTarget& target) { target.RemoveAlias(this); }

inline void AliasTarget::AddAlias(AliasBase* alias) {
  alias->m_prev = nullptr;
  alias->m_next = m_head;
  if (m_head) m_head->m_prev = alias;
  m_head = alias;
}

inline void AliasTarget::RemoveAlias(AliasBase* alias) {
  if (alias->m_prev) {
    alias->m_prev->m_next = alias->m_next;
  } else {
    m_head = alias->m_next;
  }
  if (alias->m_next) alias->m_next->m_prev = alias->m_prev;
  alias->m_prev = alias->m_next = nullptr;
}

// An alias of a T (T derived from AliasTarget). Null once the target is
// destroyed; test it before use.
template <class T>
class Alias : public AliasBase {
 public:
  Alias() = default;
  Alias(T* target) { Set(target); }  // NOLINT: implicit by design
  Alias(const Alias& other) : AliasBase() { Set(other.m_target); }
  Alias& operator=(const Alias& other) {
    Set(other.m_target);
    return *this;
  }
  Alias& operator=(T* target) {
    Set(target);
    return *this;
  }
  virtual ~Alias() { Set(nullptr); }

  void OnTargetDestroyed() override { m_target = nullptr; }

  // Re-points the alias; returns the previous target.
  T* Set(T* target) {
    T* previous = m_target;
    if (m_target) {
      AliasBase::RemoveAlias(*m_target);
      m_target = nullptr;
    }
    if (target) {
      AliasBase::AddAlias(*target);
      m_target = target;
    }
    return previous;
  }

  T* Get() const { return m_target; }
  operator T*() const { return m_target; }  // NOLINT
  T* operator->() const { return m_target; }

 private:
  T* m_target = nullptr;
};

}  // namespace qz

#endif
