#ifndef QZ_TESTS_COMMON_QZ_TEST_PROGRAM_H
#define QZ_TESTS_COMMON_QZ_TEST_PROGRAM_H

// What the test programs (qz_doc_tool, qz_expr_eval) share: the frame's
// command line, and how a failure is reported: the messages of the exception
// on standard error, one per line, innermost first ("CODE NAME: text" for
// catalogue messages, the text alone for others), placeholders filled.

#include <cstdio>
#include <cstring>
#include <string>

#include "qz_messages/qz_log_message_definition.h"
#include "qz_system/qz_command_line.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"

namespace qz_test {

// The frame's command line: the program name alone (a tool's own arguments
// are not frame options).
inline qz::CommandLine FrameCommandLine(const char* program) {
  std::wstring wide(program, program + std::strlen(program));
  wchar_t* arguments[] = {wide.data()};
  qz::CommandLine commandLine;
  commandLine.Parse(1, arguments);
  return commandLine;
}

// The text with its placeholders filled (a missing value shows its name).
inline std::string FilledText(const qz::LogMessage& message) {
  const qz::LogMessageDefinition* definition = message.GetSite() ? message.GetSite()->GetDefinition() : nullptr;
  if (definition == nullptr) return std::string();
  std::string text;
  for (const auto& [piece, isName] : definition->GetMessageParts()) {
    auto value = isName ? message.GetValues().find(piece) : message.GetValues().end();
    text += value != message.GetValues().end() ? value->second.str() : piece;
  }
  return text;
}

inline void PrintException(const qz::ExceptionType& e) {
  if (e.GetMessageList()->empty()) {
    std::fprintf(stderr, "%s\n", e.what());
    return;
  }
  for (const qz::LogMessage& message : *e.GetMessageList()) {
    if (message.HasErrorCode()) {
      const qz::LogMessageDefinition* definition = message.GetSite()->GetDefinition();
      std::fprintf(stderr, "%d %s: %s\n", definition->GetMessageCode(), definition->GetName().c_str(),
                   FilledText(message).c_str());
    } else {
      std::fprintf(stderr, "%s\n", FilledText(message).c_str());
    }
  }
}

}  // namespace qz_test

#endif
