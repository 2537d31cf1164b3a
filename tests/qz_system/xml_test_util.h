#ifndef QZ_TESTS_QZ_SYSTEM_XML_TEST_UTIL_H
#define QZ_TESTS_QZ_SYSTEM_XML_TEST_UTIL_H

// Helpers of the XML reader, writer and object tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_files.h"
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

using qz_test::HaveTool;
using qz_test::ReadFile;
using qz_test::Run;
using qz_test::TempFolder;
using qz_test::WriteFile;

// xmllint accepts the text as a well-formed document. Callers check
// HaveTool("xmllint") first.
inline bool WellFormed(const std::string& document, const TempFolder& folder) {
  const std::string file = folder / "lint.xml";
  WriteFile(file, document);
  return Run("xmllint --noout --nonet '" + file + "' 2>/dev/null") == 0;
}

}  // namespace qz_xml_test

#endif
