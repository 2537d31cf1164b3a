#ifndef QZ_TESTS_QZ_XML_PARSER_COMMON_XSI_TYPE_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_COMMON_XSI_TYPE_TEST_UTIL_H

// Reading a type name as plans carry it, in an xsi:type attribute.

#include <string>

#include "qz_system/qz_xml_reader.h"

namespace qz_test {

// The xsi:type of the document's root element, its prefix resolved.
inline qz::XmlQName ReadRootXsiType(const std::string& document) {
  qz::XmlReaderContext context(document.data(), static_cast<unsigned int>(document.size()));
  context.FindNextElement();
  return context.ReadRequiredXsiType();
}

// A root element whose xsi:type is `type`, with `bindings` (namespace
// declarations) on it.
inline std::string ElementOfType(const std::string& type, const std::string& bindings) {
  return "<Operator xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' " + bindings + " xsi:type='" + type + "'/>";
}

}  // namespace qz_test

#endif
