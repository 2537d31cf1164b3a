#ifndef QZ_SYSTEM_QZ_FACTORY_H
#define QZ_SYSTEM_QZ_FACTORY_H

// Registries of constructors keyed by a string, a qualified name or a number.
// Each factory is a static object at level -500, so it exists from the
// manager's main pass until shutdown; each concrete class registers itself from
// a static registration object of its own source file at level -499:
//
//   QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<Base, std::string>), Impl, "BASIC")
//
// Factories declared with NoOpMutex rely on the static-object manager's lock
// for (un)registration and are only read afterwards; those with Mutex hold
// their lock across a lookup and the constructor's Create.

#include <cstddef>
#include <map>
#include <type_traits>
#include <vector>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_static_object.h"

namespace qz {

// Makes a new T from the arguments; the result has count 0.
template <class T, class... Args>
class FactoryObjectConstructor : public PtrTarget_MT, public QZMemoryObject {
 public:
  virtual T* Create(Args... args) const = 0;
};

template <class C, class T, class... Args>
class FactoryObjectConstructor_Impl : public FactoryObjectConstructor<T, Args...> {
 public:
  T* Create(Args... args) const override { return new C(args...); }
};

template <class T>
using FactoryObjectConstructor_0 = FactoryObjectConstructor<T>;
template <class T, class A1>
using FactoryObjectConstructor_1 = FactoryObjectConstructor<T, A1>;
template <class T, class A1, class A2>
using FactoryObjectConstructor_2 = FactoryObjectConstructor<T, A1, A2>;
template <class T, class A1, class A2, class A3>
using FactoryObjectConstructor_3 = FactoryObjectConstructor<T, A1, A2, A3>;
template <class C, class T>
using FactoryObjectConstructor_0_Impl = FactoryObjectConstructor_Impl<C, T>;
template <class C, class T, class A1>
using FactoryObjectConstructor_1_Impl = FactoryObjectConstructor_Impl<C, T, A1>;
template <class C, class T, class A1, class A2>
using FactoryObjectConstructor_2_Impl = FactoryObjectConstructor_Impl<C, T, A1, A2>;
template <class C, class T, class A1, class A2, class A3>
using FactoryObjectConstructor_3_Impl = FactoryObjectConstructor_Impl<C, T, A1, A2, A3>;

// The registry: key -> constructor, ordered by Key's operator<.
template <class T, class Key, class Constructor, class MutexType>
class FactoryBase {
 public:
  using KeyType = Key;
  using ConstructorType = Constructor;

  // Adds the key, or replaces (and releases) the constructor registered under it.
  void Register(const Key& key, Ptr<Constructor> constructor) {
    qz::Lock<const FactoryBase> lock(*this);
    (*this)[key] = constructor;
  }
  // Removes the key's entry and releases its constructor; 1 when there was
  // one, 0 (nothing changed) otherwise.
  size_t Unregister(const Key& key) {
    qz::Lock<const FactoryBase> lock(*this);
    return m_map.erase(key);
  }
  // The key's entry, inserted with an empty constructor when absent. The caller
  // holds the factory's lock (Lock/Unlock) while it uses the reference. An
  // entry with an empty constructor creates nothing and is not found.
  Ptr<Constructor>& operator[](const Key& key) { return m_map[key]; }
  // Every registered key, in the factory's order.
  std::vector<Key> GetKeys() const {
    qz::Lock<const FactoryBase> lock(*this);
    std::vector<Key> keys;
    keys.reserve(m_map.size());
    for (const auto& entry : m_map) keys.push_back(entry.first);
    return keys;
  }
  // The constructor of the key, or null.
  PtrView<Constructor> Find(const Key& key) const {
    qz::Lock<const FactoryBase> lock(*this);
    auto it = m_map.find(key);
    return it == m_map.end() ? PtrView<Constructor>() : PtrView<Constructor>(it->second);
  }

  void Lock() const { m_mutex.Lock(); }
  void Unlock() const { m_mutex.Unlock(); }

 protected:
  std::map<Key, Ptr<Constructor>> m_map;
  mutable MutexType m_mutex;
};

// The factory of base T whose constructors take Args. Get() is null before the
// manager's main pass and after shutdown.
template <class T, class Key, class MutexType, class... Args>
class FactoryN : public FactoryBase<T, Key, FactoryObjectConstructor<T, Args...>, MutexType> {
 public:
  // A new T (count 0), or null when the key is not registered.
  T* Create(const Key& key, Args... args) const {
    qz::Lock<const FactoryN> lock(*this);
    auto it = this->m_map.find(key);
    return it == this->m_map.end() || !it->second ? nullptr : it->second->Create(args...);
  }

  static FactoryN* Get() { return s_factory.Get(); }

  template <class C>
  static Ptr<FactoryObjectConstructor<T, Args...>> MakeConstructor() {
    return Ptr<FactoryObjectConstructor<T, Args...>>(new FactoryObjectConstructor_Impl<C, T, Args...>());
  }

 private:
  // One per process: the symbol is unified across libraries.
  static StaticObject<FactoryN> s_factory;
};

template <class T, class Key, class MutexType, class... Args>
StaticObject<FactoryN<T, Key, MutexType, Args...>> FactoryN<T, Key, MutexType, Args...>::s_factory(-500);

template <class T, class Key, class MutexType = NoOpMutex>
using Factory_0 = FactoryN<T, Key, MutexType>;
template <class T, class Key, class A1, class MutexType = NoOpMutex>
using Factory_1 = FactoryN<T, Key, MutexType, A1>;
template <class T, class Key, class A1, class A2, class MutexType = NoOpMutex>
using Factory_2 = FactoryN<T, Key, MutexType, A1, A2>;
template <class T, class Key, class A1, class A2, class A3, class MutexType = NoOpMutex>
using Factory_3 = FactoryN<T, Key, MutexType, A1, A2, A3>;

// Which factory serves base T with key type Key: Factory_0 with NoOpMutex
// unless a base declares otherwise by specialising this trait.
template <class T, class Key>
struct FactoryOf {
  using type = Factory_0<T, Key>;
};

template <class T, class Key>
struct Factory {
  static typename FactoryOf<T, Key>::type* Get() { return FactoryOf<T, Key>::type::Get(); }
};

// Registers C under a key while it exists (created at level -499, destroyed
// before any factory).
template <class FactoryType, class C>
class FactoryObjectAutoRegister {
 public:
  using KeyType = typename FactoryType::KeyType;
  explicit FactoryObjectAutoRegister(KeyType key) : m_key(std::move(key)) {
    if (FactoryType* factory = FactoryType::Get()) factory->Register(m_key, FactoryType::template MakeConstructor<C>());
  }
  ~FactoryObjectAutoRegister() {
    if (FactoryType* factory = FactoryType::Get()) factory->Unregister(m_key);
  }

 private:
  KeyType m_key;
};

}  // namespace qz

#define QZ_FACTORY_CAT2_(a, b) a##b
#define QZ_FACTORY_CAT_(a, b) QZ_FACTORY_CAT2_(a, b)
#define QZ_FACTORY_STRIP_(...) __VA_ARGS__

// QZ_FACTORY_AUTO_REGISTER((FactoryType), ConcreteClass, key): one static
// registration object of the source file; the factory type goes in parentheses.
#define QZ_FACTORY_AUTO_REGISTER(factory, cls, key) \
  QZ_FACTORY_AUTO_REGISTER_IMPL_(factory, cls, key, QZ_FACTORY_CAT_(FactoryObjectAutoRegister_, __COUNTER__))

#define QZ_FACTORY_AUTO_REGISTER_IMPL_(factory, cls, key, name)                                       \
  namespace {                                                                                          \
  struct name : ::qz::FactoryObjectAutoRegister<QZ_FACTORY_STRIP_ factory, cls> {                      \
    name() : ::qz::FactoryObjectAutoRegister<QZ_FACTORY_STRIP_ factory, cls>(key) {}                   \
  };                                                                                                   \
  ::qz::StaticObject<name> QZ_FACTORY_CAT_(name, _holder)(-499);                                       \
  }

#endif
