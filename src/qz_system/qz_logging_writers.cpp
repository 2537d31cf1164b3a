#include "qz_system/qz_logging_writers.h"

#include <fcntl.h>
#include <prio.h>
#include <prtime.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qz_system/qz_bounded_writer.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_string.h"

namespace qz {

namespace {

// "[YYYY/MM/DD HH:MI:SS.FFFFFF +HHMM] " in local time.
void PrintStamp(BoundedWriter& out, int64_t time) {
  PRExplodedTime t;
  PR_ExplodeTime(time, PR_LocalTimeParameters, &t);
  int minutes = (t.tm_params.tp_gmt_offset + t.tm_params.tp_dst_offset) / 60;
  out.Print("[%04hd/%02d/%02d %02d:%02d:%02d.%06d %+03d%02d] ", t.tm_year, t.tm_month + 1, t.tm_mday, t.tm_hour,
            t.tm_min, t.tm_sec, t.tm_usec, minutes / 60, std::abs(minutes) % 60);
}

unsigned long Hex(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

// "<Timestamp>YYYY/MM/DD HH:MI:SS.FFFFFF +HHMM</Timestamp>" in local time.
void PrintXmlStamp(BoundedWriter& out, int64_t time) {
  PRExplodedTime t;
  PR_ExplodeTime(time, PR_LocalTimeParameters, &t);
  int minutes = (t.tm_params.tp_gmt_offset + t.tm_params.tp_dst_offset) / 60;
  out.Print("<Timestamp>%04hd/%02d/%02d %02d:%02d:%02d.%06d %+03d%02d</Timestamp>", t.tm_year, t.tm_month + 1,
            t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_usec, minutes / 60, std::abs(minutes) % 60);
}

std::string EscapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// A value's name as an element name: characters a name cannot hold become '_'.
std::string ElementName(std::string_view name) {
  std::string element(name);
  for (char& c : element) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') c = '_';
  }
  if (element.empty() || std::isdigit(static_cast<unsigned char>(element[0])) || element[0] == '-' ||
      element[0] == '.') {
    element.insert(element.begin(), '_');
  }
  return element;
}

void PrintElement(BoundedWriter& out, std::string_view name, std::string_view text) {
  std::string element = ElementName(name);
  out.Print("<%s>%s</%s>", element.c_str(), EscapeXml(text).c_str(), element.c_str());
}

void PrintDefinition(BoundedWriter& out, const LogMessage& message) {
  const LogMessageSite* site = message.GetSite();
  const LogMessageDefinition* def = site ? site->GetDefinition() : nullptr;
  PrintElement(out, "Level", LogManager::GetLogLevel(message.GetLevel()));
  PrintElement(out, "Component", def ? def->GetComponent() : std::string());
  PrintElement(out, "Code", std::to_string(def ? def->GetMessageCode() : 0));
  PrintElement(out, "Text", def ? def->GetMessageText() : std::string());
}

void PrintValues(BoundedWriter& out, const LogMessage& message) {
  out.Put("<Values>");
  bool all = true;
  for (const auto& [name, value] : message.GetValues()) {
    if (!out.HasRoom()) {
      all = false;
      break;
    }
    PrintElement(out, name, value.str());
  }
  if (all) out.Put("</Values>");
}

void PrintIdentities(BoundedWriter& out, const LogMessage& message) {
  char id[32];
  std::snprintf(id, sizeof id, "%08lx", Hex(message.GetThread()));
  PrintElement(out, "ThreadID", id);
  std::snprintf(id, sizeof id, "%08lx", Hex(message.GetObject()));
  PrintElement(out, "Object", id);
}

// Brief: definition and values; Normal adds the stamp and identities; Full
// adds where the message was reported.
int WriteXmlLine(char* buffer, int size, const LogMessage& message, LogMessageDetailsLevel details) {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  bool brief = details == LogMessageDetailsLevel::Brief;
  out.Put("<Log>");
  if (!brief) PrintXmlStamp(out, message.GetTime());
  PrintDefinition(out, message);
  PrintValues(out, message);
  if (!brief) PrintIdentities(out, message);
  if (details == LogMessageDetailsLevel::Full) {
    const LogMessageSite* site = message.GetSite();
    PrintElement(out, "Function", site ? site->GetFunction() : std::string());
    PrintElement(out, "Filename", site ? site->GetFileName() : std::string());
    PrintElement(out, "Line", std::to_string(site ? site->GetLine() : 0));
  }
  out.Put("</Log>");
  return out.GetLength();
}

// Lets a LogMessage writer continue where `out` stands.
template <class Fn>
void Continue(BoundedWriter& out, Fn write) {
  if (!out.HasRoom()) return;
  out.Advance(write(out.GetEnd(), out.GetRemaining()));
}

}  // namespace

int LogLayout_Text::WriteBrief(char* buffer, int size, const LogMessage& message) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  Continue(out, [&](char* b, int s) { return message.WriteMessage(LogMessageDetailsLevel::Brief, b, s); });
  Continue(out, [&](char* b, int s) { return message.WriteValues(b, s, true); });
  return out.GetLength();
}

int LogLayout_Text::WriteNormal(char* buffer, int size, const LogMessage& message) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  PrintStamp(out, message.GetTime());
  Continue(out, [&](char* b, int s) { return message.WriteMessage(LogMessageDetailsLevel::Normal, b, s); });
  Continue(out, [&](char* b, int s) { return message.WriteValues(b, s, true); });
  out.Print(" %08lx %08lx", Hex(message.GetObject()), Hex(message.GetThread()));
  return out.GetLength();
}

int LogLayout_Text::WriteFull(char* buffer, int size, const LogMessage& message) const {
  if (size < 1) return 0;
  BoundedWriter out(buffer, size);
  PrintStamp(out, message.GetTime());
  Continue(out, [&](char* b, int s) { return message.WriteMessage(LogMessageDetailsLevel::Full, b, s); });
  Continue(out, [&](char* b, int s) { return message.WriteValues(b, s, false); });
  const LogMessageSite* site = message.GetSite();
  out.Print(" %08lx %08lx \"%s\" \"%s\" %d", Hex(message.GetObject()), Hex(message.GetThread()),
            site ? site->GetFunction().c_str() : "", site ? site->GetFileName().c_str() : "",
            site ? site->GetLine() : 0);
  return out.GetLength();
}

int LogLayout_Xml::WriteBrief(char* buffer, int size, const LogMessage& message) const {
  return WriteXmlLine(buffer, size, message, LogMessageDetailsLevel::Brief);
}

int LogLayout_Xml::WriteNormal(char* buffer, int size, const LogMessage& message) const {
  return WriteXmlLine(buffer, size, message, LogMessageDetailsLevel::Normal);
}

int LogLayout_Xml::WriteFull(char* buffer, int size, const LogMessage& message) const {
  return WriteXmlLine(buffer, size, message, LogMessageDetailsLevel::Full);
}

}  // namespace qz

// ---- Writers ------------------------------------------------------------------
//
// None of them logs: they run under the logging lock. Failures are thrown as
// qz::ExceptionType with a plain text, which the manager contains.

namespace {

using WriterFactory = qz::Factory_2<qz::LogWriter, std::string, const std::string&, qz::LogMessageLevel>;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Renames an existing log file to the first free "<name>.<n>", n = 1, 2, ...
// Only a regular file is moved: a device such as /dev/stderr is written in place.
void MoveOldLogFile(const std::string& name) {
  PRFileInfo64 info;
  if (PR_GetFileInfo64(name.c_str(), &info) != PR_SUCCESS || info.type != PR_FILE_FILE) return;
  std::string target;
  for (unsigned long n = 1;; ++n) {
    target = name + "." + std::to_string(n);
    if (PR_Access(target.c_str(), PR_ACCESS_EXISTS) != PR_SUCCESS) break;
  }
  if (PR_Rename(name.c_str(), target.c_str()) != PR_SUCCESS) {
    throw qz::ExceptionType("Can't move old log file " + Quoted(name) +
                            ". Please check that the other instance of the program is not running.");
  }
}

int ReadBits(const std::string& who) {
  if (who == "group") return 0440;
  if (who == "world") return 0444;
  return 0400;
}

int WriteBits(const std::string& who) {
  if (who == "group") return 0220;
  if (who == "world") return 0222;
  return 0200;
}

}  // namespace

// Counts the fatal errors, errors and warnings it receives.
class LogWriter_Counter : public qz::LogWriter {
 public:
  LogWriter_Counter(const std::string& name, qz::LogMessageLevel level) : LogWriter(name, level) {}
  void Write(const qz::LogMessage& message, const char*, int) override {
    switch (message.GetLevel()) {
      case qz::LogMessageLevel::FatalError: qz::LogMessageCounter::IncrementFatalErrorCount(); break;
      case qz::LogMessageLevel::Error: qz::LogMessageCounter::IncrementErrorCount(); break;
      case qz::LogMessageLevel::Warning: qz::LogMessageCounter::IncrementWarningCount(); break;
      default: break;
    }
  }
  void Flush() override {}
};

// One line per message on standard error.
class LogWriter_StdErr : public qz::LogWriter {
 public:
  LogWriter_StdErr(const std::string& name, qz::LogMessageLevel level) : LogWriter(name, level) {}
  ~LogWriter_StdErr() override { Flush(); }
  void Write(const qz::LogMessage&, const char* text, int length) override {
    qz::Lock<qz::Mutex> guard(m_mutex);
    // One call: lines of other stderr users never cut into it.
    std::fprintf(stderr, "%.*s\n", length, text);
  }
  void Flush() override {
    qz::Lock<qz::Mutex> guard(m_mutex);
    std::fflush(stderr);
  }

 private:
  qz::Mutex m_mutex;
};

// A log file, moved to "<name>.<n>" at start and whenever it reaches MaxSize.
// Keys: "Filename" ("velmor.log"), "MaxSize" ("100MB"; empty: no limit),
// "ReadPerms" and "WritePerms" ("owner", "group" or "world"; default and
// anything else: "owner").
class LogWriter_File : public qz::LogWriter {
 public:
  LogWriter_File(const std::string& name, qz::LogMessageLevel level) : LogWriter(name, level) {
    std::string section = GetPreferenceSection();
    qz::Preference<std::string> file_name(section, "Filename", "velmor.log");
    qz::Preference<std::string> max_size(section, "MaxSize", "100MB");
    qz::Preference<std::string> read_perms(section, "ReadPerms", "owner");
    qz::Preference<std::string> write_perms(section, "WritePerms", "owner");
    m_file_name = file_name.Get();
    m_max_size = static_cast<int64_t>(qz::ParseMemorySpec(max_size.Get(), 0));
    m_permissions = ReadBits(read_perms.Get()) | WriteBits(write_perms.Get());
    Open();
  }
  ~LogWriter_File() override {
    if (m_file != nullptr) {
      PR_Sync(m_file);
      PR_Close(m_file);
    }
  }

  void Write(const qz::LogMessage&, const char* text, int length) override {
    qz::Lock<qz::Mutex> guard(m_mutex);
    if (m_file == nullptr) return;
    if (PR_Write(m_file, text, length) != length || PR_Write(m_file, "\n", 1) != 1) {
      throw qz::ExceptionType("Can't write log file " + Quoted(m_file_name));
    }
    // One byte more than the line adds: MaxSize is compared with this count.
    m_size += length + 2;
    if (m_max_size != 0 && m_size >= m_max_size) {
      if (m_regular) PR_Sync(m_file);
      PR_Close(m_file);
      m_file = nullptr;
      m_size = 0;
      Open();
    }
  }

  void Flush() override {
    qz::Lock<qz::Mutex> guard(m_mutex);
    if (m_file != nullptr && m_regular && PR_Sync(m_file) != PR_SUCCESS) {
      throw qz::ExceptionType("Can't flush log file " + Quoted(m_file_name));
    }
  }

 private:
  void Open() {
    if (m_file != nullptr) return;
    MoveOldLogFile(m_file_name);
    m_file = PR_Open(m_file_name.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_APPEND, m_permissions);
    if (m_file == nullptr) throw qz::ExceptionType("Can't open log file " + Quoted(m_file_name));
    // Devices and pipes cannot be synced; only a plain file is.
    PRFileInfo64 info;
    m_regular = PR_GetOpenFileInfo64(m_file, &info) == PR_SUCCESS && info.type == PR_FILE_FILE;
  }

  qz::Mutex m_mutex;
  std::string m_file_name;
  PRFileDesc* m_file = nullptr;
  int64_t m_max_size = 0;
  int64_t m_size = 0;
  int m_permissions = 0600;
  bool m_regular = true;
};

// A log file written through a memory window of "Size" bytes (default 100):
// when the window is full the file is cut to what was written and a new one
// begins. "Filename" as for the file writer. Files are made 0600.
class LogWriter_MappedFile : public qz::LogWriter {
 public:
  LogWriter_MappedFile(const std::string& name, qz::LogMessageLevel level) : LogWriter(name, level) {
    std::string section = GetPreferenceSection();
    qz::Preference<std::string> file_name(section, "Filename", "velmor.log");
    qz::Preference<unsigned int> size(section, "Size", 100);
    m_file_name = file_name.Get();
    m_map_size = size.Get();
  }
  ~LogWriter_MappedFile() override { Close(); }

  void Write(const qz::LogMessage&, const char* text, int length) override {
    qz::Lock<qz::Mutex> guard(m_mutex);
    uint32_t needed = static_cast<uint32_t>(length) + 1;
    if (m_memory != nullptr && m_offset + needed >= m_map_size) Close();
    if (m_memory == nullptr) {
      if (m_map_size < needed) m_map_size = needed;
      Open();
    }
    std::memcpy(m_memory + m_offset, text, static_cast<size_t>(length));
    m_offset += static_cast<uint32_t>(length);
    m_memory[m_offset++] = '\n';
  }
  void Flush() override {}

 private:
  void Open() {
    if (m_memory != nullptr) return;
    MoveOldLogFile(m_file_name);
    m_fd = ::open(m_file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0) throw qz::ExceptionType("Can't open log file " + Quoted(m_file_name));
    // The file must span the window: touching a page past its end kills the process.
    if (::ftruncate(m_fd, static_cast<off_t>(m_map_size)) != 0) {
      ::close(m_fd);
      m_fd = -1;
      throw qz::ExceptionType("Can't create file mapping for " + Quoted(m_file_name));
    }
    void* memory = ::mmap(nullptr, m_map_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (memory == MAP_FAILED) {
      ::close(m_fd);
      m_fd = -1;
      throw qz::ExceptionType("Can't map memory for " + Quoted(m_file_name));
    }
    m_memory = static_cast<char*>(memory);
    m_offset = 0;
  }

  // Unmaps and cuts the file to what was written.
  void Close() {
    if (m_memory != nullptr) ::munmap(m_memory, m_map_size);
    if (m_fd >= 0) {
      if (m_memory != nullptr) (void)::ftruncate(m_fd, static_cast<off_t>(m_offset));
      ::close(m_fd);
    }
    m_memory = nullptr;
    m_fd = -1;
    m_offset = 0;
  }

  qz::Mutex m_mutex;
  std::string m_file_name;
  uint32_t m_map_size = 0;
  int m_fd = -1;
  char* m_memory = nullptr;
  uint32_t m_offset = 0;
};

// This platform has no debugger output channel: writes nothing.
class LogWriter_Debugger : public qz::LogWriter {
 public:
  LogWriter_Debugger(const std::string& name, qz::LogMessageLevel level) : LogWriter(name, level) {}
  void Write(const qz::LogMessage&, const char*, int) override {}
  void Flush() override {}
};

// The system log (syslog(3)), each line tagged with "Name" (default "Velmor").
// openlog is left to the host program: its ident is process-wide.
class LogWriter_SysLog : public qz::LogWriter {
 public:
  LogWriter_SysLog(const std::string& name, qz::LogMessageLevel level) : LogWriter(name, level) {
    qz::Preference<std::string> source(GetPreferenceSection(), "Name", "Velmor");
    m_source = source.Get();
  }
  void Write(const qz::LogMessage& message, const char* text, int length) override {
    int priority = LOG_ERR;
    switch (message.GetLevel()) {
      case qz::LogMessageLevel::Status:
      case qz::LogMessageLevel::Info:
      case qz::LogMessageLevel::Debug:
      case qz::LogMessageLevel::Debug2:
      case qz::LogMessageLevel::Trace: priority = LOG_INFO; break;
      case qz::LogMessageLevel::Warning: priority = LOG_WARNING; break;
      default: priority = LOG_ERR; break;
    }
    // The text is an argument, never the format.
    ::syslog(LOG_USER | priority, "%s: %.*s", m_source.c_str(), length, text);
  }
  void Flush() override {}

 private:
  std::string m_source;
};

QZ_FACTORY_AUTO_REGISTER((WriterFactory), LogWriter_Counter, "__QZInternal_Counter")
QZ_FACTORY_AUTO_REGISTER((WriterFactory), LogWriter_StdErr, "StdErr")
QZ_FACTORY_AUTO_REGISTER((WriterFactory), LogWriter_File, "File")
QZ_FACTORY_AUTO_REGISTER((WriterFactory), LogWriter_MappedFile, "MappedFile")
QZ_FACTORY_AUTO_REGISTER((WriterFactory), LogWriter_Debugger, "Debugger")
QZ_FACTORY_AUTO_REGISTER((WriterFactory), LogWriter_SysLog, "SysLog")
