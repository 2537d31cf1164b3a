#ifndef QZ_TESTS_QZ_SYSTEM_XML_TEST_UTIL_H
#define QZ_TESTS_QZ_SYSTEM_XML_TEST_UTIL_H

// Helpers of the XML reader, writer and object tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"

namespace qz_xml_test {

// The message texts (with their placeholders) of an exception, in order.
inline std::vector<std::string> Texts(const qz::ExceptionType& e) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *e.GetMessageList()) {
    texts.push_back(message.GetSite()->GetDefinition()->GetMessageText());
  }
  return texts;
}

// The texts of the messages a collector gathered, in order.
inline std::vector<std::string> Texts(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    texts.push_back(message.GetSite()->GetDefinition()->GetMessageText());
  }
  return texts;
}

// A named value of the index-th message of the exception, or "<missing>".
inline std::string ValueOf(const qz::ExceptionType& e, size_t index, const std::string& name) {
  size_t at = 0;
  for (const qz::LogMessage& message : *e.GetMessageList()) {
    if (at++ != index) continue;
    auto it = message.GetValues().find(name);
    return it == message.GetValues().end() ? "<missing>" : it->second.str();
  }
  return "<missing>";
}

// True when the program is on the PATH.
inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit status (0 on success).
inline int Run(const std::string& command) { return std::system(command.c_str()); }

inline void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder under the test temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz_xml_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) m_path = name.data();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (!m_path.empty()) Run("rm -rf '" + m_path + "'");
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// xmllint accepts the text as a well-formed document. Callers check
// HaveTool("xmllint") first.
inline bool WellFormed(const std::string& document, const TempFolder& folder) {
  const std::string file = folder / "lint.xml";
  WriteFile(file, document);
  return Run("xmllint --noout --nonet '" + file + "' 2>/dev/null") == 0;
}

}  // namespace qz_xml_test

#endif
