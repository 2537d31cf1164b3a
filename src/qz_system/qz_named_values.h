#ifndef QZ_SYSTEM_QZ_NAMED_VALUES_H
#define QZ_SYSTEM_QZ_NAMED_VALUES_H

// Untyped counted values and counted sets of named values. A set's count is
// atomic, its content is not locked: it must not change while another thread
// reads it. An iterator belongs to one thread.

#include <set>
#include <string>
#include <typeinfo>

#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// A value of any type that knows its type and orders against any other value:
// by the type's own order within one type, by type otherwise.
class QZ_SYSTEM_EXPORT NetAny : public PtrTarget_MT, public QZMemoryObject {
 public:
  struct LessThanType {
    bool m_less = false;
    bool m_valid = false;  // whether the two values could be compared
  };

  explicit NetAny(const std::type_info& type) : m_type(&type) {}
  NetAny(const NetAny& other) : PtrTarget_MT(other), QZMemoryObject(), m_type(other.m_type) {}
  virtual ~NetAny() = default;

  virtual void* GetDerived() = 0;
  virtual const void* GetDerived() const = 0;
  virtual LessThanType LessThan(const NetAny& other) const = 0;

  const std::type_info& GetType() const { return *m_type; }
  bool LessThanOperatorBody(const NetAny& other) const;

  // Copies the held value into `out` and returns true when this is a
  // NetAnyWrapper<T> of exactly that T; otherwise leaves `out` alone and
  // returns false (an int is never read from a bool wrapper).
  template <class T>
  bool GetValue(T& out) const;
  bool operator<(const NetAny& other) const { return LessThanOperatorBody(other); }

 private:
  const std::type_info* m_type;
};

template <class T>
class NetAnyWrapper : public NetAny {
 public:
  NetAnyWrapper() : NetAny(typeid(T)) {}
  explicit NetAnyWrapper(const T& value) : NetAny(typeid(T)), m_value(value) {}

  // A new wrapper holding a copy of `value`, with its first reference.
  static Ptr<NetAny> Create(const T& value) { return Ptr<NetAny>(new NetAnyWrapper(value)); }

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny& other) const override {
    if (other.GetType() != typeid(T)) return {};
    const auto* that = static_cast<const NetAnyWrapper*>(other.GetDerived());
    return {m_value < that->m_value, true};
  }

  using NetAny::GetValue;
  T& GetValue() { return m_value; }
  const T& GetValue() const { return m_value; }

 private:
  T m_value{};
};

template <class T>
bool NetAny::GetValue(T& out) const {
  if (GetType() != typeid(T)) return false;
  // The tag alone would also match a NetAny subclass tagged with its own type.
  const auto* wrapper = dynamic_cast<const NetAnyWrapper<T>*>(this);
  if (wrapper == nullptr) return false;
  out = wrapper->GetValue();
  return true;
}

// A name and a shared value. Ordered by name only (byte-wise).
class QZ_SYSTEM_EXPORT NameValuePair {
 public:
  NameValuePair(std::string name, PtrView<NetAny> value) : m_name(std::move(name)), m_value(value) {}

  const std::string& GetName() const { return m_name; }
  PtrView<NetAny> GetValue() const { return m_value; }
  bool operator<(const NameValuePair& other) const { return m_name < other.m_name; }

 private:
  std::string m_name;
  Ptr<NetAny> m_value;
};

class NameValueSet;

class QZ_SYSTEM_EXPORT ValueIterator : public PtrTarget_Basic, public QZMemoryObject {
 public:
  virtual bool First() = 0;
  virtual bool Next() = 0;
  virtual bool IsEnd() const = 0;
  // Only valid when not at the end.
  virtual const NameValuePair* GetPair() const = 0;
  virtual Ptr<NetAny> GetValue(const std::string& name) const = 0;
  virtual Ptr<ValueIterator> Clone() const = 0;
  virtual PtrView<NameValueSet> GetSet() const = 0;
};

// At most one value per name; iteration is in byte order of the names.
class QZ_SYSTEM_EXPORT NameValueSet : public PtrTarget_MT, public QZMemoryObject {
 public:
  using Pairs = std::set<NameValuePair>;

  NameValueSet() = default;
  NameValueSet(const NameValueSet& other) : PtrTarget_MT(other), QZMemoryObject(), m_pairs(other.m_pairs) {}
  NameValueSet& operator=(const NameValueSet& other) {
    if (this != &other) m_pairs = other.m_pairs;
    return *this;
  }
  virtual ~NameValueSet() = default;

  // Inserts the pair; returns a view of the value it replaced, or an empty view
  // for a new name. The view is valid only while another holder keeps that value.
  virtual PtrView<NetAny> AddValue(const NameValuePair& pair);
  // The value stored under exactly this name, or null.
  Ptr<NetAny> GetValue(const std::string& name) const;
  Ptr<ValueIterator> GetIterator() const;

  const Pairs& GetPairs() const { return m_pairs; }

 private:
  Pairs m_pairs;
};

// Keeps its set alive while it iterates.
class QZ_SYSTEM_EXPORT ValueIterator_Basic : public ValueIterator {
 public:
  explicit ValueIterator_Basic(PtrView<const NameValueSet> set);

  bool First() override;
  bool Next() override;
  bool IsEnd() const override;
  const NameValuePair* GetPair() const override;
  Ptr<NetAny> GetValue(const std::string& name) const override;
  Ptr<ValueIterator> Clone() const override;
  PtrView<NameValueSet> GetSet() const override;

 private:
  Ptr<const NameValueSet> m_set;
  NameValueSet::Pairs::const_iterator m_position;
};

}  // namespace qz

#endif
