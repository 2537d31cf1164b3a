#ifndef QZ_TESTS_COMMON_QZ_TEST_UTIL_H
#define QZ_TESTS_COMMON_QZ_TEST_UTIL_H

// Helpers shared by the test suites.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qz_system/qz_exception.h"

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

}  // namespace qz_test

#endif
