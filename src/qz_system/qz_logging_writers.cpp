#include "qz_system/qz_logging_writers.h"

#include <prtime.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qz_system/qz_bounded_writer.h"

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
