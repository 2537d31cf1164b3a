#include "qz_system/qz_xml_document.h"

#include <libxml/valid.h>

namespace qz {

bool XsdNameTraits::IsNameValid(const std::string& name) {
  if (name.empty()) return true;
  // libxml2 reads the text up to its first NUL, as the rule is meant.
  return xmlValidateNameValue(reinterpret_cast<const xmlChar*>(name.c_str())) != 0;
}

}  // namespace qz
