// The library's instances of the plan document templates.
#include "qz_xml_parser/cpx/cpx_program.h"

#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

void EnsureCpxXmlText(const void* object, const char* what, const std::string& name, const char* part,
                      const std::string& text) {
  const size_t offset = FindCharacterNotInXml(text);
  if (offset == std::string::npos) return;
  QZ_LOG_THROW(object, "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}", Error) {
    log["what"] = what;
    log["name"] = name;
    log["part"] = part;
    log["offset"] = std::to_string(offset);
  }
}

template class CpxModuleStreamConnection<CpxParserTypes_Basic>;
template class CpxModuleStream<CpxParserTypes_Basic>;
template class CpxModule<CpxParserTypes_Basic>;
template class CpxProgram<CpxParserTypes_Basic>;

}  // namespace qz
