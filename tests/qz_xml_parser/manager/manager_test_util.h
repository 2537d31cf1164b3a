#ifndef QZ_TESTS_QZ_XML_PARSER_MANAGER_MANAGER_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_MANAGER_MANAGER_TEST_UTIL_H

// Helpers of the manager document tests.

#include <string>

#include "qz_xml_parser/cpx/cpx_test_util.h"

namespace qz_manager_test {

// The first message (placeholders filled) of what the call throws;
// "<nothing thrown>" when it returns.
template <class F>
std::string FirstMessage(F&& f) {
  try {
    f();
  } catch (const qz::ExceptionType& e) {
    const std::vector<std::string> messages = qz_cpx_test::Messages(e);
    return messages.empty() ? "<none>" : messages.front();
  }
  return "<nothing thrown>";
}

}  // namespace qz_manager_test

#endif
