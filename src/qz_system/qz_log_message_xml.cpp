#include "qz_system/qz_log_message_xml.h"

#include <prtime.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>

#include "qz_messages/qz_log_message_definition.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_time.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

const char* const kTimeMask = "YYYY/MM/DD HH24:MI:SS.FF";

XmlQName CpxName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }

void WriteChild(XmlWriterContext& context, const char* localName, const std::string& text) {
  context.WriteStartElement(CpxName(localName));
  context.WriteEndElement(text);
}

void WriteChildUnlessEmpty(XmlWriterContext& context, const char* localName, const std::string& text) {
  if (!text.empty()) WriteChild(context, localName, text);
}

// 16 lower-case hexadecimal digits with leading zeros.
std::string PointerText(const void* pointer) {
  char digits[17];
  auto result = std::to_chars(digits, digits + 16, reinterpret_cast<uintptr_t>(pointer), 16);
  const size_t length = static_cast<size_t>(result.ptr - digits);
  return std::string(16 - length, '0') + std::string(digits, length);
}

// Into the element's content unless the reader stands on an empty element.
// Returns whether there is content to read.
bool EnterContent(XmlReaderContext& context) {
  if (context.IsEndElement()) return false;
  context.FindNextElement();
  return true;
}

void WriteSiteContent(XmlWriterContext& context, const LogMessageSite& site) {
  if (const LogMessageDefinition* definition = site.GetDefinition()) {
    WriteChildUnlessEmpty(context, "Component", definition->GetComponent());
    if (definition->GetMessageCode() > 0) WriteChild(context, "Code", std::to_string(definition->GetMessageCode()));
    WriteChildUnlessEmpty(context, "Name", definition->GetName());
    WriteChildUnlessEmpty(context, "Text", definition->GetMessageText());
    WriteChildUnlessEmpty(context, "Description", definition->GetDescription());
    WriteChildUnlessEmpty(context, "Help", definition->GetHelp());
  }
  WriteChild(context, "Level", LogManager::GetLogLevel(site.GetLevel()));
  WriteChildUnlessEmpty(context, "Function", site.GetFunction());
  WriteChildUnlessEmpty(context, "Filename", site.GetFile());
  if (site.GetLine() >= 1) WriteChild(context, "Line", std::to_string(site.GetLine()));
}

void WriteSite(XmlWriterContext& context, const LogMessageSite& site) {
  context.WriteStartElement(LogMessageSiteXml::GetElementName());
  WriteSiteContent(context, site);
  context.WriteEndElement(std::string());
}

void WriteMessageContent(XmlWriterContext& context, const LogMessage& message) {
  if (message.GetSite() != nullptr) {
    WriteSite(context, *message.GetSite());
  } else {
    // A message that never had a site still writes a readable one.
    WriteSite(context, LogMessageSite());
  }
  if (message.GetTime() > 0) {
    WriteChild(context, "Ts", TimeToString(message.GetTime(), kTimeMask, PR_LocalTimeParameters, std::string()));
  }
  if (message.GetThread() != nullptr) WriteChild(context, "ThreadID", PointerText(message.GetThread()));
  if (message.GetObject() != nullptr) WriteChild(context, "Object", PointerText(message.GetObject()));
  if (!message.GetValues().empty()) {
    context.WriteStartElement(CpxName("Values"));
    for (const auto& [name, value] : message.GetValues()) WriteChild(context, name.c_str(), value.str());
    context.WriteEndElement(std::string());
  }
}

void WriteMessage(XmlWriterContext& context, const LogMessage& message) {
  context.WriteStartElement(LogMessageXml::GetElementName());
  WriteMessageContent(context, message);
  context.WriteEndElement(std::string());
}

void WriteListContent(XmlWriterContext& context, const LogMessageList& list) {
  for (const LogMessage& message : list) WriteMessage(context, message);
}

}  // namespace

// ---------------------------------------------------------------------------

XmlQName LogMessageSiteXml::GetElementName() { return CpxName("LogMessageSite"); }

void LogMessageSiteXml::DoWriteContent(XmlWriterContext& context) const { WriteSiteContent(context, *m_site); }

void LogMessageSiteXml::DoReadContent(XmlReaderContext& context) {
  std::string component, name, text, description, help, level = "FatalError", function, file;
  unsigned int code = 0;
  int line = 0;
  if (EnterContent(context)) {
    component = context.ReadElementValue<std::string>(CpxName("Component"), component);
    code = context.ReadElementValue<unsigned int>(CpxName("Code"), code);
    name = context.ReadElementValue<std::string>(CpxName("Name"), name);
    text = context.ReadElementValue<std::string>(CpxName("Text"), text);
    description = context.ReadElementValue<std::string>(CpxName("Description"), description);
    help = context.ReadElementValue<std::string>(CpxName("Help"), help);
    level = context.ReadElementValue<std::string>(CpxName("Level"), level);
    function = context.ReadElementValue<std::string>(CpxName("Function"), function);
    file = context.ReadElementValue<std::string>(CpxName("Filename"), file);
    line = context.ReadElementValue<int>(CpxName("Line"), line);
  }
  const LogMessageLevel levelValue = LogManager::GetLogLevel(level);
  auto* definition = new LogMessageDefinition(component.c_str(), code, name.c_str(), text.c_str(),
                                              description.c_str(), help.c_str(), "");
  m_site->PrepareOwned(definition, levelValue, function, file, line);
}

// ---------------------------------------------------------------------------

XmlQName LogMessageXml::GetElementName() { return CpxName("LogMessage"); }

void LogMessageXml::DoWriteContent(XmlWriterContext& context) const { WriteMessageContent(context, *m_message); }

void LogMessageXml::DoReadContent(XmlReaderContext& context) {
  EnterContent(context);
  // The message takes the site only once it has been read whole.
  std::unique_ptr<LogMessageSite> site(new LogMessageSite());
  LogMessageSiteXml(*site).XmlRead(context);
  m_message->SetOwnedSite(site.release());

  const XmlQName tsName = CpxName("Ts");
  if (context.IsStartElement(tsName)) {
    const std::string stamp = context.ReadRequiredElementValue<std::string>(tsName);
    int64_t time = m_message->GetTime();
    // A malformed stamp leaves the time as it was.
    if (TimeFromString(stamp, kTimeMask, PR_LocalTimeParameters, time, std::string())) m_message->SetTime(time);
  }
  m_message->SetThread(context.ReadElementValue<void*>(CpxName("ThreadID"), nullptr));
  m_message->SetObject(context.ReadElementValue<void*>(CpxName("Object"), nullptr));

  const XmlQName valuesName = CpxName("Values");
  if (context.IsStartElement(valuesName)) {
    if (EnterContent(context)) {
      // Every start tag inside is a value (a value may itself be named "Values").
      while (context.IsStartElement()) {
        const XmlQName valueName = context.GetQName();
        if (valueName.GetNsUri() != GetCpxNamespaceUri()) {
          QZ_LOG_THROW(this, "Invalid namespace URI '{ValueUri}' for value '{ValueName}'", Error) {
            log["ValueUri"] = valueName.GetNsUri();
            log["ValueName"] = valueName.GetLocalName();
          }
        }
        (*m_message)[valueName.GetLocalName().c_str()] = context.ReadElementContent();
        context.FindNextElement();
      }
    }
    context.EnsureEndElement(valuesName);
    context.FindNextElement();
  }
}

// ---------------------------------------------------------------------------

XmlQName LogMessageListXml::GetElementName() { return CpxName("LogMessageList"); }

void LogMessageListXml::DoWriteContent(XmlWriterContext& context) const { WriteListContent(context, *m_list); }

void LogMessageListXml::DoReadContent(XmlReaderContext& context) {
  if (!EnterContent(context)) return;
  const XmlQName messageName = LogMessageXml::GetElementName();
  while (context.IsStartElement(messageName)) {
    // Appended once read whole, so a failed read leaves no partial message.
    LogMessage message;
    LogMessageXml(message).XmlRead(context);
    m_list->push_back(LogMessage());
    m_list->back().Swap(message);
  }
}

// ---------------------------------------------------------------------------

void XmlWriteLogMessageSite(XmlWriterContext& context, const LogMessageSite& site) { WriteSite(context, site); }

void XmlWriteLogMessage(XmlWriterContext& context, const LogMessage& message) { WriteMessage(context, message); }

void XmlWriteLogMessageList(XmlWriterContext& context, const LogMessageList& list) {
  context.WriteStartElement(LogMessageListXml::GetElementName());
  WriteListContent(context, list);
  context.WriteEndElement(std::string());
}

}  // namespace qz
