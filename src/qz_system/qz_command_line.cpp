#include "qz_system/qz_command_line.h"

#include <iterator>
#include <string_view>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

// One lock for every command line, so the application's may be read anywhere.
StaticObject<Mutex> g_command_line_mutex(0);

const char* const g_option_prefixes[] = {"--", "-"};

// Locks the shared mutex when it exists; a no-op before creation and after
// destruction of the static objects.
class CommandLineGuard {
 public:
  CommandLineGuard() : m_mutex(g_command_line_mutex.Get()) {
    if (m_mutex != nullptr) m_mutex->Lock();
  }
  CommandLineGuard(const CommandLineGuard&) = delete;
  CommandLineGuard& operator=(const CommandLineGuard&) = delete;
  ~CommandLineGuard() {
    if (m_mutex != nullptr) m_mutex->Unlock();
  }

 private:
  Mutex* m_mutex;
};

bool IsTrueWord(const std::string& lowered) { return lowered == "1" || lowered == "true" || lowered == "yes"; }
bool IsFalseWord(const std::string& lowered) { return lowered == "0" || lowered == "false" || lowered == "no"; }

void NoteRepeatedOption(const std::string& name) {
  QZ_LOG(nullptr, "Command line option '{Name}' was given more than once.", Status) { log["Name"] = name; }
}

// Parsing never fails: a process whose current folder was removed keeps an
// empty one (a relative program path then stays relative).
std::string CurrentFolderOrEmpty() {
  try {
    return GetCurrentFolder();
  } catch (const ExceptionType&) {
    return std::string();
  }
}

}  // namespace

CommandLine::CommandLine(const CommandLine& other) {
  CommandLineGuard guard;
  m_app = other.m_app;
  m_current_folder = other.m_current_folder;
  m_options = other.m_options;
  m_used_options = other.m_used_options;
  m_params = other.m_params;
}

CommandLine& CommandLine::operator=(const CommandLine& other) {
  if (this == &other) return *this;
  CommandLineGuard guard;
  m_app = other.m_app;
  m_current_folder = other.m_current_folder;
  m_options = other.m_options;
  m_used_options = other.m_used_options;
  m_params = other.m_params;
  return *this;
}

void CommandLine::Lock() const {
  if (Mutex* mutex = g_command_line_mutex.Get()) mutex->Lock();
}

void CommandLine::Unlock() const {
  if (Mutex* mutex = g_command_line_mutex.Get()) mutex->Unlock();
}

std::string CommandLine::ConvertArgvParam(const wchar_t* param) {
  if (param == nullptr) return std::string();
  return ConvertUnicodeToUtf8(param);
}

bool CommandLine::ParseOption(const std::string& arg, std::string& name, bool& has_value, std::string& value) {
  for (const char* prefix : g_option_prefixes) {
    const std::string_view p(prefix);
    if (arg.compare(0, p.size(), p) != 0) continue;
    const std::string::size_type eq = arg.find('=', p.size());
    const std::string::size_type name_end = eq == std::string::npos ? arg.size() : eq;
    if (name_end == p.size()) return false;  // "-", "--", "--=..."
    name = arg.substr(p.size(), name_end - p.size());
    has_value = eq != std::string::npos;
    value = has_value ? arg.substr(eq + 1) : std::string();
    return true;
  }
  return false;
}

void CommandLine::ParseArgs(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::string name;
    bool has_value = false;
    std::string value;
    if (m_params.empty() && ParseOption(arg, name, has_value, value)) {
      m_options.emplace(std::move(name), Option(has_value, std::move(value)));
    } else {
      m_params.push_back(arg);
    }
  }
}

bool CommandLine::Parse(const std::string& app, int argc, wchar_t** argv) {
  // Convert and look up outside the lock: neither touches this object.
  std::vector<std::string> args;
  if (argc >= 1 && argv != nullptr) {
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) args.push_back(ConvertArgvParam(argv[i]));
  }
  std::string current_folder = CurrentFolderOrEmpty();

  CommandLineGuard guard;
  m_options.clear();
  m_used_options.clear();
  m_params.clear();
  m_app = app;
  m_current_folder = std::move(current_folder);
  ParseArgs(args);
  return true;
}

bool CommandLine::Parse(int argc, wchar_t** argv) {
  std::string app;
  if (argc != 0 && argv != nullptr && argv[0] != nullptr) app = ConvertArgvParam(argv[0]);
  return Parse(app, argc, argv);
}

bool CommandLine::Parse(std::vector<std::string> args) {
  std::string current_folder = CurrentFolderOrEmpty();

  CommandLineGuard guard;
  m_options.clear();
  m_used_options.clear();
  m_params.clear();
  m_app.clear();
  m_current_folder = std::move(current_folder);
  ParseArgs(args);
  return true;
}

std::string CommandLine::GetAppFolder() const {
  std::string app;
  std::string current_folder;
  {
    CommandLineGuard guard;
    app = m_app;
    current_folder = m_current_folder;
  }
  return GetAbsoluteFilename(current_folder, GetParentFolderPath(app));
}

bool CommandLine::HasParam(const std::string& param) const {
  CommandLineGuard guard;
  for (const std::string& p : m_params) {
    if (p == param) return true;
  }
  return false;
}

bool CommandLine::HasOptionLocked(const std::string& name) const {
  m_used_options.insert(name);
  return m_options.find(name) != m_options.end();
}

bool CommandLine::HasOption(const std::string& name) const {
  CommandLineGuard guard;
  return HasOptionLocked(name);
}

CommandLine::Option CommandLine::GetOptionLocked(const std::string& name) const {
  m_used_options.insert(name);
  const auto range = m_options.equal_range(name);
  if (range.first == range.second) {
    QZ_LOG_THROW(this, "Command line option '{Name}' is not found.", Error) { log["Name"] = name; }
    QZ_UNREACHABLE();
  }
  auto last = range.second;
  --last;
  if (last != range.first) NoteRepeatedOption(name);
  return last->second;
}

CommandLine::Option CommandLine::GetOption(const std::string& name) const {
  CommandLineGuard guard;
  return GetOptionLocked(name);
}

std::string CommandLine::GetOptionString(const std::string& name) const { return GetOption(name).second; }

CommandLine::Option CommandLine::GetRequiredOption(const std::string& name) const {
  CommandLineGuard guard;
  return GetRequiredOptionLocked(name);
}

CommandLine::Option CommandLine::GetRequiredOptionLocked(const std::string& name) const {
  Option option = GetOptionLocked(name);
  if (option.second.empty()) {
    QZ_LOG_THROW(this, "Command line option '{Name}' must have a value.", Error) { log["Name"] = name; }
  }
  return option;
}

std::string CommandLine::GetRequiredOptionString(const std::string& name) const {
  return GetRequiredOption(name).second;
}

void CommandLine::GetOptionIfExists(const std::string& name, Option& out) const {
  CommandLineGuard guard;
  if (HasOptionLocked(name)) out = GetOptionLocked(name);
}

void CommandLine::GetOptionStringIfExists(const std::string& name, std::string& out) const {
  CommandLineGuard guard;
  if (HasOptionLocked(name)) out = GetOptionLocked(name).second;
}

void CommandLine::GetRequiredOptionIfExists(const std::string& name, Option& out) const {
  CommandLineGuard guard;
  if (HasOptionLocked(name)) out = GetRequiredOptionLocked(name);
}

void CommandLine::GetRequiredOptionStringIfExists(const std::string& name, std::string& out) const {
  CommandLineGuard guard;
  if (HasOptionLocked(name)) out = GetRequiredOptionLocked(name).second;
}

bool CommandLine::GetBooleanOption(const std::string& name, bool& out) const {
  CommandLineGuard guard;
  m_used_options.insert(name);
  const auto range = m_options.equal_range(name);
  if (range.first == range.second) return false;
  if (std::next(range.first) != range.second) NoteRepeatedOption(name);
  bool result = out;
  for (auto it = range.first; it != range.second; ++it) {
    if (!it->second.first) {
      result = true;
      continue;
    }
    const std::string lowered = ToLower(it->second.second);
    if (IsTrueWord(lowered)) {
      result = true;
    } else if (IsFalseWord(lowered)) {
      result = false;
    } else {
      QZ_LOG_THROW(this, "Unrecognized or empty value '{Value}' for boolean option '{Name}'.", Error) {
        log["Value"] = it->second.second;
        log["Name"] = name;
      }
    }
  }
  // Only a fully valid option changes the caller's value.
  out = result;
  return true;
}

void CommandLine::GetOptionsListLocked(const std::string& name, OptionsList& out) const {
  m_used_options.insert(name);
  const auto range = m_options.equal_range(name);
  if (range.first == range.second) {
    QZ_LOG_THROW(this, "Command line option '{Name}' is not found.", Error) { log["Name"] = name; }
  }
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
}

void CommandLine::GetOptionsList(const std::string& name, OptionsList& out) const {
  CommandLineGuard guard;
  GetOptionsListLocked(name, out);
}

CommandLine::OptionsList CommandLine::GetOptionsList(const std::string& name) const {
  OptionsList out;
  GetOptionsList(name, out);
  return out;
}

void CommandLine::GetOptionsListIfExists(const std::string& name, OptionsList& out) const {
  CommandLineGuard guard;
  if (HasOptionLocked(name)) GetOptionsListLocked(name, out);
}

void CommandLine::GetOptionsStringsListLocked(const std::string& name, StringsList& out) const {
  m_used_options.insert(name);
  const auto range = m_options.equal_range(name);
  if (range.first == range.second) {
    QZ_LOG_THROW(this, "Command line option '{Name}' is not found.", Error) { log["Name"] = name; }
  }
  StringsList values;
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second.second);
  out.swap(values);
}

void CommandLine::GetOptionsStringsList(const std::string& name, StringsList& out) const {
  CommandLineGuard guard;
  GetOptionsStringsListLocked(name, out);
}

CommandLine::StringsList CommandLine::GetOptionsStringsList(const std::string& name) const {
  StringsList out;
  GetOptionsStringsList(name, out);
  return out;
}

void CommandLine::GetOptionsStringsListIfExists(const std::string& name, StringsList& out) const {
  CommandLineGuard guard;
  if (HasOptionLocked(name)) GetOptionsStringsListLocked(name, out);
}

CommandLine::StringsList CommandLine::GetUnusedOptionsListLocked() const {
  StringsList unused;
  for (const auto& entry : m_options) {
    if (m_used_options.find(entry.first) == m_used_options.end()) unused.push_back(entry.first);
  }
  return unused;
}

CommandLine::StringsList CommandLine::GetUnusedOptionsList() const {
  CommandLineGuard guard;
  return GetUnusedOptionsListLocked();
}

void CommandLine::EnsureAllOptionsUsed() const {
  CommandLineGuard guard;
  const StringsList unused = GetUnusedOptionsListLocked();
  if (unused.empty()) return;
  std::string names;
  for (const std::string& name : unused) {
    if (!names.empty()) names += ',';
    names += name;
  }
  QZ_LOG_THROW(this, "Unknown or duplicate command line option(s) '{Names}'.", Error) { log["Names"] = names; }
}

}  // namespace qz
