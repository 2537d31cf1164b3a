#ifndef QZ_TESTS_COMMON_QZ_TEST_UTIL_H
#define QZ_TESTS_COMMON_QZ_TEST_UTIL_H

// Helpers shared by the test suites.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"

namespace qz_test {

// The exception the call throws; a test failure when it throws none.
inline qz::ExceptionType Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    return e;
  }
  ADD_FAILURE() << "no exception thrown";
  return qz::ExceptionType();
}

// The text of the exception the call throws, or "no failure".
inline std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    return e.what();
  }
  return "no failure";
}

// A named value of the exception, or "<missing>".
inline std::string Value(const qz::ExceptionType& e, const std::string& name) {
  auto it = e.GetVarValueMap().find(name);
  return it == e.GetVarValueMap().end() ? "<missing>" : it->second;
}

// The text (with placeholders) of a log message.
inline std::string TextOf(const qz::LogMessage& message) { return message.GetSite()->GetDefinition()->GetMessageText(); }

// A named value of a log message, or "<missing>".
inline std::string ValueOf(const qz::LogMessage& message, const std::string& name) {
  auto it = message.GetValues().find(name);
  return it == message.GetValues().end() ? "<missing>" : it->second.str();
}

// The text, or a named value, of the first message an exception carries.
inline std::string FirstText(const qz::ExceptionType& e) {
  return e.GetMessageList()->empty() ? "<none>" : TextOf(e.GetMessageList()->front());
}
inline std::string FirstValue(const qz::ExceptionType& e, const std::string& name) {
  return e.GetMessageList()->empty() ? "<none>" : ValueOf(e.GetMessageList()->front(), name);
}

// Sets TZ for the host's local time while it lives.
class TzGuard {
 public:
  explicit TzGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  TzGuard(const TzGuard&) = delete;
  TzGuard& operator=(const TzGuard&) = delete;
  ~TzGuard() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// Sends standard error to /dev/null while it lives, for tests that check their
// reports through a collector and would otherwise flood the test log.
class QuietStderr {
 public:
  QuietStderr() : m_saved(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  ~QuietStderr() {
    std::fflush(stderr);
    if (m_saved >= 0) {
      dup2(m_saved, STDERR_FILENO);
      close(m_saved);
    }
  }

 private:
  int m_saved;
};

}  // namespace qz_test

#endif
