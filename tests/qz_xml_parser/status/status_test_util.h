#ifndef QZ_TESTS_QZ_XML_PARSER_STATUS_STATUS_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_STATUS_STATUS_TEST_UTIL_H

// Helpers of the status document tests.

#include <string>

#include "qz_system/qz_optional_value.h"

namespace qz_status_test {

// A status value holding the text.
inline qz::ValueType Text(const std::string& text) {
  qz::ValueType value;
  value.SetValue(text);
  return value;
}

}  // namespace qz_status_test

#endif
