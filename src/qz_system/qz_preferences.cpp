#include "qz_system/qz_preferences.h"

#include <prio.h>

#include <optional>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

std::string StripLeadingSlashes(const std::string& text) {
  const size_t first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The path of a section inside `path` (which ends with "/"). A name of slashes
// only adds nothing.
std::string JoinSection(const std::string& path, const std::string& name) {
  if (name.empty()) return path;
  return name.back() == '/' ? path + name : path + name + '/';
}

template <class T>
T ParseInteger(const PreferenceValues& values, const char* typeName) {
  if (values.empty() || values.front().empty()) return T();
  T value{};
  if (!FromStringNoThrow(values.front().c_str(), value)) ThrowFromStringError(typeName, values.front().c_str());
  return value;
}

// The store's life follows the static objects of this level.
StaticObject<PreferenceInitializer> g_preference_initializer(-400);

}  // namespace

// ---- Providers

PreferenceProvider::~PreferenceProvider() = default;

PreferenceProvider_File::PreferenceProvider_File() : m_context(true) {}

PreferenceProvider_File::PreferenceProvider_File(const std::string& fileName) : m_file_name(fileName), m_context(true) {}

PreferenceProvider_File::~PreferenceProvider_File() = default;

Status<bool, false> PreferenceProvider_File::Open() const {
  if (PR_Access(m_file_name.c_str(), PR_ACCESS_EXISTS) != PR_SUCCESS) return false;
  m_context.Open(m_file_name);
  return true;
}

PreferenceProvider_String::PreferenceProvider_String(const std::string& text, const std::string& description)
    : m_text(text), m_description(description), m_context(true) {}

PreferenceProvider_String::~PreferenceProvider_String() = default;

Status<bool, false> PreferenceProvider_String::Open() const {
  m_context.Open(m_text.data(), static_cast<unsigned int>(m_text.size()), std::string());
  return true;
}

// ---- Traits

bool PreferenceTraits<bool>::parse(const PreferenceValues& values) {
  if (values.empty()) return ValueTypeDefault;
  const std::string& text = values.front();
  if (text == "true" || text == "on" || text == "1") return true;
  if (text == "false" || text == "off" || text == "0" || text.empty()) return false;
  QZ_LOG(nullptr, "parse<bool> bad value", Info) { log["Value"] = text; }
  return false;
}

int PreferenceTraits<int>::parse(const PreferenceValues& values) { return ParseInteger<int>(values, "int32"); }

unsigned int PreferenceTraits<unsigned int>::parse(const PreferenceValues& values) {
  return ParseInteger<unsigned int>(values, "uint32");
}

long long PreferenceTraits<long long>::parse(const PreferenceValues& values) {
  return ParseInteger<long long>(values, "int64");
}

unsigned long long PreferenceTraits<unsigned long long>::parse(const PreferenceValues& values) {
  return ParseInteger<unsigned long long>(values, "uint64");
}

// ---- Preference_Base

Preference_Base::Preference_Base(const std::string& section, const std::string& name, ValueState state)
    : m_state(state),
      m_section(NormalizeSection(section)),
      m_name(NormalizeName(name)),
      m_manager(PreferenceManager::Get()),
      m_has_default(state == ValueState_Default) {}

Preference_Base::~Preference_Base() = default;

Preference_Base::ValueState Preference_Base::GetValueState() const {
  Lock<SpinLock> lock(m_value_lock);
  return m_state;
}

std::string Preference_Base::NormalizeSection(const std::string& section) {
  const size_t first = section.find_first_not_of('/');
  if (first == std::string::npos) return "/";
  std::string normal(1, '/');
  normal.append(section, first, std::string::npos);
  if (normal.back() != '/') normal += '/';
  return normal;
}

std::string Preference_Base::NormalizeName(const std::string& name) { return StripLeadingSlashes(name); }

void Preference_Base::Attach() {
  if (PreferenceManager* manager = GetManager()) {
    manager->Register(this);
    return;
  }
  QZ_LOG(this, "Preference '{Key}' is made while no preference store exists; it keeps its default", Error) {
    log["Key"] = Key();
  }
}

void Preference_Base::Detach() {
  PreferenceManager* manager = GetManager();
  if (manager != nullptr && manager == PreferenceManager::Get()) manager->Deregister(this);
}

// ---- PreferenceManager

std::atomic<PreferenceManager*> PreferenceManager::m_manager{nullptr};

PreferenceManager::PreferenceManager() : m_registered(100), m_document(new PreferencesElement()), m_values(100) {}

PreferenceManager::~PreferenceManager() {
  // Preferences that outlive the store must not reach back into it.
  for (auto& [key, preference] : m_registered) preference->DeregisterManager();
}

void PreferenceManager::Initialize() {
  PreferenceManager* fresh = new PreferenceManager();
  delete m_manager.exchange(fresh, std::memory_order_acq_rel);
}

void PreferenceManager::ShutDown() { delete m_manager.exchange(nullptr, std::memory_order_acq_rel); }

void PreferenceManager::Register(Preference_Base* preference) {
  Lock<ReentrantMutex> lock(m_lock);
  const std::string key = preference->Key();
  auto registration = m_registered.emplace(key, preference);
  auto values = m_values.find(key);
  if (values == m_values.end()) return;
  try {
    *preference = values->second;
  } catch (...) {
    // The preference's constructor fails: it must not stay registered.
    m_registered.erase(registration);
    throw;
  }
}

void PreferenceManager::Deregister(Preference_Base* preference) {
  Lock<ReentrantMutex> lock(m_lock);
  auto [first, last] = m_registered.equal_range(preference->Key());
  for (auto it = first; it != last; ++it) {
    if (it->second == preference) {
      m_registered.erase(it);
      return;
    }
  }
}

void PreferenceManager::Register(const PreferenceProvider* provider) {
  Lock<ReentrantMutex> lock(m_lock);
  m_providers.emplace_back(provider);
}

void PreferenceManager::Register(std::vector<Ptr<PreferenceProvider>> providers) {
  Lock<ReentrantMutex> lock(m_lock);
  for (const Ptr<PreferenceProvider>& provider : providers) m_providers.emplace_back(provider.Get());
}

void PreferenceManager::Apply() {
  QZ_TRACE_FUNCTION(this) {}
  Lock<ReentrantMutex> lock(m_lock);
  m_document->GetPreferences().RemoveAllObjects();
  for (const Ptr<const PreferenceProvider>& provider : m_providers) Merge(provider.Get());
  // One value that does not parse must not keep the other preferences from
  // their values: it leaves its own preference at the default, and the first
  // such failure is reported once every preference has been set.
  std::optional<ExceptionType> failure;
  for (auto& [key, preference] : m_registered) {
    preference->Reset();
    auto values = m_values.find(key);
    if (values == m_values.end()) continue;
    try {
      *preference = values->second;
    } catch (const ExceptionType& e) {
      if (!failure) failure = e;
    }
  }
  if (failure) throw *failure;
}

void PreferenceManager::Clear() {
  QZ_TRACE_FUNCTION(this) {}
  Lock<ReentrantMutex> lock(m_lock);
  m_providers.clear();
  m_document->GetPreferences().RemoveAllObjects();
  m_values.clear();
}

std::set<std::string> PreferenceManager::GetChildrenKeys(const std::string& section) {
  Lock<ReentrantMutex> lock(m_lock);
  std::string prefix = section;
  if (prefix.empty() || prefix.front() != '/') prefix.insert(prefix.begin(), '/');
  if (prefix.back() != '/') prefix += '/';
  std::set<std::string> children;
  for (const auto& [key, values] : m_values) {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = key.substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
      children.insert(rest);
    } else if (slash > 0) {
      children.insert(rest.substr(0, slash));
    }
  }
  return children;
}

void PreferenceManager::XmlWriteToStream(std::ostream& stream, unsigned int indent, const std::string& uri) {
  QZ_TRACE_FUNCTION(this) {}
  Lock<ReentrantMutex> lock(m_lock);
  m_document->XmlWriteToStream(stream, indent, uri);
}

void PreferenceManager::Merge(const PreferenceProvider* provider) {
  if (provider->Open()) Merge(m_document, m_values, provider->GetContext());
}

void PreferenceManager::Merge(Ptr<PreferencesElement> document, PreferenceValuesMap& values,
                              XmlReaderContext& reader) {
  QZ_TRACE_FUNCTION(nullptr) {}
  const XmlQName root = PreferencesElement::GetElementName();
  const XmlQName section = SectionElement::GetElementName();
  const XmlQName nameAttribute("name", std::string(), std::string());
  reader.FindNextElement();
  reader.EnsureStartElement(root);
  if (!reader.IsEndElement()) {
    reader.FindNextElement();
    // The paths of the open sections, innermost last; each ends with "/".
    std::vector<std::string> paths{"/"};
    while (!paths.empty()) {
      if (reader.IsStartElement(section)) {
        const std::string name = StripLeadingSlashes(reader.ReadAttribute(nameAttribute, std::string()));
        if (!reader.IsEndElement()) paths.push_back(JoinSection(paths.back(), name));  // an empty section holds nothing
        reader.FindNextElement();
      } else if (reader.IsEndElement(section)) {
        paths.pop_back();
        reader.FindNextElement();
      } else if (reader.IsEndElement(root)) {
        paths.clear();
      } else {
        // Anything else must be a preference: its own XmlRead checks that.
        Ptr<PreferenceElement> element(new PreferenceElement());
        element->XmlRead(reader);
        const std::string& path = paths.back();
        const std::string relative = element->GetSection();
        const std::string sectionPath = relative.empty() ? path : JoinSection(path, StripLeadingSlashes(relative));
        const std::string key = sectionPath + StripLeadingSlashes(element->GetName());
        element->SetSection("/");
        element->SetName(key.substr(1));
        document->PutPreference(element);
        values[key] = element->GetValues();
      }
    }
  }
  reader.EnsureEndElement(root);
  reader.FindNextElement();
  reader.EnsureEOF();
  try {
    reader.Close();
  } catch (const ExceptionType&) {
    // Everything was read; a failure to close changes nothing of it.
  }
}

// ---- PreferenceInitializer

PreferenceInitializer::PreferenceInitializer() { PreferenceManager::Initialize(); }

PreferenceInitializer::~PreferenceInitializer() { PreferenceManager::ShutDown(); }

}  // namespace qz
