#include "qz_system/qz_log_message.h"

#include <prthread.h>

#include <cstring>

#include "qz_system/qz_bounded_writer.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_manager.h"

namespace qz {

// ---- LogMessageSite -------------------------------------------------------

LogMessageSite::LogMessageSite(const LogMessageSite& other)
    : QZMemoryObject(),
      m_definition(other.m_definition ? new LogMessageDefinition(*other.m_definition) : nullptr),
      m_owns_definition(true),
      m_level(other.m_level),
      m_function(other.m_function),
      m_file(other.m_file),
      m_file_name(other.m_file_name),
      m_line(other.m_line) {}

LogMessageSite::~LogMessageSite() {
  if (m_owns_definition) delete m_definition;
}

void LogMessageSite::Prepare(DefinitionGetter getter, LogMessageLevel level, const char* function,
                             const char* file, int line) {
  m_function = UndecorateFunctionName(function);
  m_file = file;
  m_file_name = GetFilename(file);
  m_line = line;
  m_level = level;
  m_owns_definition = false;
  m_definition = &getter();
}

void LogMessageSite::Prepare(const char* text, LogMessageLevel level, const char* function, const char* file,
                             int line) {
  m_function = UndecorateFunctionName(function);
  m_file = file;
  m_file_name = GetFilename(file);
  m_line = line;
  m_level = level;
  m_owns_definition = true;
  m_definition = CreateDefinition(text, function, file, line);
}

LogMessageDefinition* LogMessageSite::CreateDefinition(const char* text, const char*, const char* file, int line) {
  std::string name = std::string(GetFilename(file)) + std::to_string(line);
  return new LogMessageDefinition("", 0, name.c_str(), text, "", "", "");
}

const char* LogMessageSite::GetFilename(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

namespace {

// Index of the '(' that opens the argument list closing at `end` (exclusive),
// or npos. Skips nested parentheses.
std::string::size_type MatchingOpen(const std::string& text, std::string::size_type end) {
  int depth = 0;
  for (std::string::size_type i = end; i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) return i;
  }
  return std::string::npos;
}

// The compiler's pretty name ("void ns::C<T>::F(int) const [with T = int]")
// reduced to the qualified name: the platform's "name only" undecoration.
std::string NameOnly(std::string name) {
  auto with = name.find(" [with ");
  if (with != std::string::npos) name.erase(with);
  auto close = name.rfind(')');
  if (close != std::string::npos) {
    auto open = MatchingOpen(name, close + 1);
    if (open != std::string::npos) name.erase(open);
  }
  // The return type ends at the last blank outside template brackets.
  int depth = 0;
  for (std::string::size_type i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth == 0) {
      name.erase(0, i + 1);
      break;
    }
  }
  return name;
}

}  // namespace

std::string LogMessageSite::UndecorateFunctionName(const char* decorated) {
  if (decorated == nullptr) return std::string();
  std::string name = NameOnly(decorated);
  auto paren = name.rfind('(');
  if (paren != std::string::npos) name.erase(paren);
  auto blank = name.rfind(' ');
  if (blank != std::string::npos) name.erase(blank);
  return name;
}

// ---- LogMessage -----------------------------------------------------------

LogMessage::LogMessage(const LogMessageSite* site, const void* object)
    : m_site(site), m_owns_site(false), m_time(QZ_Now()), m_thread(PR_GetCurrentThread()), m_object(object) {}

LogMessage::LogMessage(const LogMessage& other)
    : QZMemoryObject(),
      m_site(other.m_site ? new LogMessageSite(*other.m_site) : nullptr),
      m_owns_site(true),
      m_time(other.m_time),
      m_thread(other.m_thread),
      m_object(other.m_object),
      m_values(other.m_values) {}

LogMessage& LogMessage::operator=(const LogMessage& other) {
  LogMessage copy(other);
  Swap(copy);
  return *this;
}

LogMessage::~LogMessage() {
  if (m_owns_site) delete m_site;
}

void LogMessage::Swap(LogMessage& other) noexcept {
  std::swap(m_site, other.m_site);
  std::swap(m_owns_site, other.m_owns_site);
  std::swap(m_time, other.m_time);
  std::swap(m_thread, other.m_thread);
  std::swap(m_object, other.m_object);
  m_values.swap(other.m_values);
}

void LogMessage::SetSite(const LogMessageSite* site) {
  if (m_owns_site) delete m_site;
  m_site = site;
  m_owns_site = false;
}

bool LogMessage::HasErrorCode() const {
  if (m_site == nullptr || m_site->GetDefinition() == nullptr) return false;
  const LogMessageDefinition& def = *m_site->GetDefinition();
  return !def.GetComponent().empty() && def.GetMessageCode() > 0;
}

namespace {

// Whether the header shows "<first letter of component><code>".
bool ShowsCode(const LogMessage& message, LogMessageDetailsLevel details) {
  return message.HasErrorCode() &&
         (details != LogMessageDetailsLevel::Brief || message.GetLevel() < LogMessageLevel::Status);
}

const std::string* ValueOf(const LogMessageValues& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second.str();
}

}  // namespace

int LogMessage::WriteMessage(LogMessageDetailsLevel details, char* buffer, int size) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  const char* level = LogManager::GetLogLevel(GetLevel());
  if (ShowsCode(*this, details)) {
    const LogMessageDefinition& def = *m_site->GetDefinition();
    out.Print("%s %c%d: ", level, def.GetComponent()[0], def.GetMessageCode());
  } else {
    out.Print("%s: ", level);
  }
  if (m_site && m_site->GetDefinition()) {
    for (const auto& [piece, is_param] : m_site->GetDefinition()->GetMessageParts()) {
      if (!out.HasRoom()) break;
      const std::string* value = is_param ? ValueOf(m_values, piece) : nullptr;
      out.Put(value ? *value : piece);
    }
  }
  return out.GetLength();
}

std::string LogMessage::WriteMessage(LogMessageDetailsLevel details) const {
  std::string text = LogManager::GetLogLevel(GetLevel());
  if (ShowsCode(*this, details)) {
    const LogMessageDefinition& def = *m_site->GetDefinition();
    text += ' ';
    text += def.GetComponent()[0];
    text += std::to_string(def.GetMessageCode());
  }
  text += ": ";
  if (m_site && m_site->GetDefinition()) {
    const LogMessageDefinition& def = *m_site->GetDefinition();
    text.reserve(text.size() + def.GetMessageText().size() + 1);
    for (const auto& [piece, is_param] : def.GetMessageParts()) {
      const std::string* value = is_param ? ValueOf(m_values, piece) : nullptr;
      text += value ? *value : piece;
    }
  }
  return text;
}

namespace {

bool IsShown(const LogMessage& message, const std::string& name) {
  const LogMessageSite* site = message.GetSite();
  return site && site->GetDefinition() && site->GetDefinition()->HasParam(name);
}

}  // namespace

int LogMessage::WriteValues(char* buffer, int size, bool skipShown) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  bool any = false;
  for (const auto& [name, value] : m_values) {
    if (!out.HasRoom()) break;
    if (skipShown && IsShown(*this, name)) continue;
    out.Print(any ? ", %s='%s'" : " (%s='%s'", name.c_str(), value.c_str());
    any = true;
  }
  if (any) out.Put(")");
  return out.GetLength();
}

std::string LogMessage::WriteValues(bool skipShown) const {
  std::string text;
  bool any = false;
  for (const auto& [name, value] : m_values) {
    if (skipShown && IsShown(*this, name)) continue;
    text += any ? " ," : " (";
    text += name;
    text += "='";
    text += value.str();
    text += '\'';
    any = true;
  }
  if (any) text += ')';
  return text;
}

int LogMessage::WriteMessageAndValues(LogMessageDetailsLevel details, char* buffer, int size, bool skipShown) const {
  int length = WriteMessage(details, buffer, size);
  return length + WriteValues(buffer + length, size - length, skipShown);
}

std::string LogMessage::WriteMessageAndValues(LogMessageDetailsLevel details, bool skipShown) const {
  return WriteMessage(details) + WriteValues(skipShown);
}

// ---- LogMessageList -------------------------------------------------------

LogMessageList::LogMessageList(const LogMessageList& other)
    : PtrTarget_MT(), std::list<LogMessage, QZMemoryObjectAllocator<LogMessage>>(other), QZMemoryObject() {}

LogMessageList::~LogMessageList() = default;

std::string LogMessageList::WriteMessage(Ptr<LogLayout> layout, const std::string& separator) const {
  std::string text;
  char buffer[4096];
  bool first = true;
  for (const LogMessage& message : *this) {
    if (!first) text += separator;
    first = false;
    int length = layout->DoWriteLogMessage(message, buffer, sizeof buffer);
    if (length > 0) text.append(buffer, static_cast<size_t>(length));
  }
  return text;
}

// ---- LogMessageCounter ----------------------------------------------------

constinit std::atomic<int64_t> LogMessageCounter::m_fatal_errors{0};
constinit std::atomic<int64_t> LogMessageCounter::m_errors{0};
constinit std::atomic<int64_t> LogMessageCounter::m_warnings{0};

int64_t LogMessageCounter::GetFatalErrorCount() { return AtomicRead(m_fatal_errors); }
int64_t LogMessageCounter::GetErrorCount() { return AtomicRead(m_errors); }
int64_t LogMessageCounter::GetWarningCount() { return AtomicRead(m_warnings); }
int64_t LogMessageCounter::IncrementFatalErrorCount() { return AtomicIncrement(m_fatal_errors); }
int64_t LogMessageCounter::IncrementErrorCount() { return AtomicIncrement(m_errors); }
int64_t LogMessageCounter::IncrementWarningCount() { return AtomicIncrement(m_warnings); }
int64_t LogMessageCounter::ResetFatalErrorCount() { return AtomicExchange(m_fatal_errors, 0); }
int64_t LogMessageCounter::ResetErrorCount() { return AtomicExchange(m_errors, 0); }
int64_t LogMessageCounter::ResetWarningCount() { return AtomicExchange(m_warnings, 0); }

}  // namespace qz
