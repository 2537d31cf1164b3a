#ifndef QZ_SYSTEM_QZ_PREFERENCES_H
#define QZ_SYSTEM_QZ_PREFERENCES_H

// Settings from XML preference files (format: qz_preference_document.h).
//
// The store, PreferenceManager, is one object per process, made by the static
// objects at level -400 and gone after their destruction. It keeps the
// providers (files or strings) in registration order, what reading them gave
// (a merged document and, for every key, the values the last provider to
// mention that key gave) and the typed preferences that code registers:
//
//   Preference<int> limit("Velmor/Memory", "Limit", 64);   // key "/Velmor/Memory/Limit"
//   if (limit.Get() > 100) ...
//
// A key is the section, normalised to start and end with exactly one "/",
// followed by the name without leading "/"; keys compare byte for byte. A
// preference takes the store's value for its key when it is made and at every
// Apply, and its default otherwise.
//
// Threads: the store's operations take its re-entrant lock for their whole
// run. A preference's value is guarded by a lock of its own, so reading it is
// safe while another thread applies new values; Get gives a copy. A char*
// preference points into text the preference itself keeps until it is
// destroyed, so the pointer never dangles while the preference lives.
//
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <atomic>
#include <deque>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_preference_document.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_status.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_reader.h"

namespace qz {

class PreferenceManager;

// For every key, the values its last provider gave.
using PreferenceValuesMap = std::unordered_map<std::string, PreferenceValues>;

// ---- Providers: sources of preference documents, shared through Ptr.

class QZ_SYSTEM_EXPORT PreferenceProvider : public PtrTarget_MT {
 public:
  virtual ~PreferenceProvider();
  // True when the source is open and GetContext stands at its start.
  virtual Status<bool, false> Open() const = 0;
  virtual XmlReaderContext& GetContext() const = 0;
  // Names the source in messages.
  virtual std::string Description() const = 0;

 protected:
  PreferenceProvider() = default;
  PreferenceProvider(const PreferenceProvider&) : PtrTarget_MT() {}
  PreferenceProvider& operator=(const PreferenceProvider&) { return *this; }
};

// A preference file. Open answers false, opening nothing, when the file does
// not exist; a file that exists but cannot be read throws.
class QZ_SYSTEM_EXPORT PreferenceProvider_File : public PreferenceProvider {
 public:
  PreferenceProvider_File();
  explicit PreferenceProvider_File(const std::string& fileName);
  ~PreferenceProvider_File() override;

  const std::string& FileName() const { return m_file_name; }
  void FileName(const std::string& fileName) { m_file_name = fileName; }

  Status<bool, false> Open() const override;
  XmlReaderContext& GetContext() const override { return m_context; }
  std::string Description() const override { return m_file_name; }

 private:
  std::string m_file_name;
  mutable XmlReaderContext m_context;
};

// A preference document held as text. Open always answers true.
class QZ_SYSTEM_EXPORT PreferenceProvider_String : public PreferenceProvider {
 public:
  PreferenceProvider_String(const std::string& text, const std::string& description);
  ~PreferenceProvider_String() override;

  Status<bool, false> Open() const override;
  XmlReaderContext& GetContext() const override { return m_context; }
  std::string Description() const override { return m_description; }

 private:
  std::string m_text;
  std::string m_description;
  mutable XmlReaderContext m_context;
};

// ---- Typed preferences

// What parse makes of a key's values. In the table s is the first value; an
// empty list gives ValueTypeDefault.
//   bool                "true", "on", "1" true; "false", "off", "0", "" false; anything
//                       else logs "parse<bool> bad value" (level Info) and gives false
//   int, unsigned int,  "" gives 0; otherwise the decimal text, or throws "The value
//   long long, ...      '{Value}' is not expected for type '{Type}'" (int32, uint32,
//                       int64, uint64)
//   char*               s (a pointer into the list passed)
//   std::string         s
//   PreferenceValues    the whole list
template <class T>
struct PreferenceTraits;

template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<bool> {
  using ValueType = bool;
  static constexpr bool ValueTypeDefault = false;
  static bool parse(const PreferenceValues& values);
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<int> {
  using ValueType = int;
  static constexpr int ValueTypeDefault = 0;
  static int parse(const PreferenceValues& values);
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<unsigned int> {
  using ValueType = unsigned int;
  static constexpr unsigned int ValueTypeDefault = 0;
  static unsigned int parse(const PreferenceValues& values);
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<long long> {
  using ValueType = long long;
  static constexpr long long ValueTypeDefault = 0;
  static long long parse(const PreferenceValues& values);
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<unsigned long long> {
  using ValueType = unsigned long long;
  static constexpr unsigned long long ValueTypeDefault = 0;
  static unsigned long long parse(const PreferenceValues& values);
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<char*> {
  using ValueType = const char*;
  static constexpr const char* ValueTypeDefault = nullptr;
  static const char* parse(const PreferenceValues& values) { return values.empty() ? nullptr : values.front().c_str(); }
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<std::string> {
  using ValueType = std::string;
  inline static const std::string ValueTypeDefault{};
  static const std::string& parse(const PreferenceValues& values) {
    return values.empty() ? ValueTypeDefault : values.front();
  }
};
template <>
struct QZ_SYSTEM_EXPORT PreferenceTraits<PreferenceValues> {
  using ValueType = PreferenceValues;
  inline static const PreferenceValues ValueTypeDefault{};
  static const PreferenceValues& parse(const PreferenceValues& values) { return values; }
};

// The part of every typed preference that the store sees. Not copyable.
class QZ_SYSTEM_EXPORT Preference_Base : public PtrTarget_MT {
 public:
  // 0: no value (no default, and the store gave none); 1: the default; 2: a
  // value from the store.
  enum ValueState { ValueState_None = 0, ValueState_Default = 1, ValueState_Stored = 2 };

  Preference_Base(const Preference_Base&) = delete;
  Preference_Base& operator=(const Preference_Base&) = delete;
  virtual ~Preference_Base();

  virtual const std::string& Section() const { return m_section; }
  virtual const std::string& Name() const { return m_name; }
  // Section followed by name.
  virtual std::string Key() const { return m_section + m_name; }
  bool HasDefault() const { return m_has_default; }
  ValueState GetValueState() const;

  // "" and "/" give "/"; otherwise exactly one "/" in front and one at the end
  // ("Velmor/General", "//Velmor/General/" give "/Velmor/General/").
  static std::string NormalizeSection(const std::string& section);
  // Without its leading "/".
  static std::string NormalizeName(const std::string& name);

 protected:
  friend class PreferenceManager;

  // `state` is ValueState_Default when a default is given, else ValueState_None.
  Preference_Base(const std::string& section, const std::string& name, ValueState state);

  // The store that was current when the preference was made; null once it is gone.
  PreferenceManager* GetManager() const { return m_manager.load(std::memory_order_acquire); }
  virtual void DeregisterManager() { m_manager.store(nullptr, std::memory_order_release); }
  // The default (state 1), or state 0 without a default.
  virtual void Reset() = 0;
  // The store's values for the key, parsed (state 2). A value the type does
  // not accept throws and changes nothing.
  virtual Preference_Base& operator=(const PreferenceValues& values) = 0;

  // Registers with the store (which may assign its value at once); logs and
  // does nothing when there is no store. Called at the end of a constructor.
  void Attach();
  // Leaves the store that registered it, if that store is still the current one.
  void Detach();

  // Guards the value and the state.
  mutable SpinLock m_value_lock;
  ValueState m_state;

 private:
  std::string m_section;
  std::string m_name;
  std::atomic<PreferenceManager*> m_manager;
  bool m_has_default;
};

template <class T, class Traits = PreferenceTraits<T>>
class Preference : public Preference_Base {
 public:
  using ValueType = typename Traits::ValueType;
  // The marker of a preference without default.
  class Unset {};

  // Takes the store's value when it has one for the key. Throws when that
  // value does not parse (the preference is then not registered).
  Preference(const std::string& section, const std::string& name, const ValueType& defaultValue)
      : Preference_Base(section, name, ValueState_Default), m_default(defaultValue), m_current(defaultValue) {
    Attach();
  }
  // Without default: state 0 until the store gives a value.
  Preference(const std::string& section, const std::string& name, const Unset&)
      : Preference_Base(section, name, ValueState_None),
        m_default(Traits::ValueTypeDefault),
        m_current(Traits::ValueTypeDefault) {
    Attach();
  }
  ~Preference() override { Detach(); }

  // A copy of the current value, taken under the value's lock.
  ValueType Get() const {
    Lock<SpinLock> lock(m_value_lock);
    return m_current;
  }
  operator ValueType() const { return Get(); }  // NOLINT
  // For char* the pointers are compared.
  bool operator==(const ValueType& value) const {
    Lock<SpinLock> lock(m_value_lock);
    return m_current == value;
  }
  bool operator!=(const ValueType& value) const { return !(*this == value); }

 protected:
  void Reset() override {
    Lock<SpinLock> lock(m_value_lock);
    if (HasDefault()) {
      m_current = m_default;
      m_state = ValueState_Default;
    } else {
      m_state = ValueState_None;
    }
  }
  Preference_Base& operator=(const PreferenceValues& values) override {
    const ValueType& value = Traits::parse(values);
    Lock<SpinLock> lock(m_value_lock);
    if constexpr (std::is_same_v<T, char*>) {
      // Kept for the life of the preference: a pointer handed out stays valid
      // when the store's lists change or are cleared.
      m_current = value == nullptr ? nullptr : m_texts.insert(std::string(value)).first->c_str();
    } else {
      m_current = value;
    }
    m_state = ValueState_Stored;
    return *this;
  }

 private:
  struct NoTexts {};
  ValueType m_default;
  ValueType m_current;
  [[no_unique_address]] std::conditional_t<std::is_same_v<T, char*>, std::set<std::string>, NoTexts> m_texts;
};

// ---- The store

class QZ_SYSTEM_EXPORT PreferenceManager {
 public:
  // The current store; null before the static objects of level -400 exist and
  // after they are destroyed.
  static PreferenceManager* Get() { return m_manager.load(std::memory_order_acquire); }

  PreferenceManager(const PreferenceManager&) = delete;
  PreferenceManager& operator=(const PreferenceManager&) = delete;

  // Registers a preference under its key (several live preferences may share
  // a key; each is registered) and gives it the key's values when the store
  // has them. When they do not parse, the registration is undone and the
  // failure thrown.
  void Register(Preference_Base* preference);
  // Removes this preference's registration only.
  void Deregister(Preference_Base* preference);
  // Appends providers; the store holds a reference to each.
  void Register(const PreferenceProvider* provider);
  void Register(std::vector<Ptr<PreferenceProvider>> providers);

  // Reads every provider again, in registration order (a later provider's
  // values for a key replace an earlier one's; a missing file is skipped),
  // then gives every registered preference the values of its key, or its
  // default when no provider gave the key. A malformed document stops the
  // reading and throws, no preference changed. A value that does not parse
  // leaves that preference at its default; every other preference is still
  // updated, and the first such failure is thrown at the end.
  void Apply();
  // Forgets providers, the merged document and all values; registered
  // preferences stay registered and keep their values until the next Apply.
  void Clear();
  // The names of the values' keys directly under the section (preferences)
  // and of the subsections that hold keys, sorted.
  std::set<std::string> GetChildrenKeys(const std::string& section);
  // The merged document: one preference per key, named by its full path.
  void XmlWriteToStream(std::ostream& stream, unsigned int indent, const std::string& uri);

 protected:
  virtual ~PreferenceManager();

  // Reads one preference document from the reader into the document and the
  // values (the walk accepts sections and preferences in any order; a later
  // preference of the same key wins) and closes the reader. Takes no lock.
  static void Merge(Ptr<PreferencesElement> document, PreferenceValuesMap& values, XmlReaderContext& reader);
  // When the provider opens, Merge of its document into the store's.
  void Merge(const PreferenceProvider* provider);

 private:
  friend class PreferenceInitializer;
  friend class PreferenceWriter;

  PreferenceManager();
  static void Initialize();
  static void ShutDown();

  std::unordered_multimap<std::string, Preference_Base*> m_registered;
  std::vector<Ptr<const PreferenceProvider>> m_providers;
  Ptr<PreferencesElement> m_document;
  PreferenceValuesMap m_values;
  ReentrantMutex m_lock;

  static std::atomic<PreferenceManager*> m_manager;
};

// Makes the store when the static objects of level -400 are created and
// deletes it when they are destroyed.
class QZ_SYSTEM_EXPORT PreferenceInitializer {
 public:
  PreferenceInitializer();
  PreferenceInitializer(const PreferenceInitializer&) = delete;
  PreferenceInitializer& operator=(const PreferenceInitializer&) = delete;
  virtual ~PreferenceInitializer();
};

}  // namespace qz

#include "qz_system/qz_preference_writer.h"

#endif
