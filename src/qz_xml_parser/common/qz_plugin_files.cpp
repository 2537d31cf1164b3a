#include "qz_xml_parser/common/qz_plugin_files.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

bool IsPluginFileName(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() && CaseInsensitiveEqual(name.substr(name.size() - suffix.size()), suffix);
}

void LogPluginReplacement(const void* object, const char* what, const std::string& name, const std::string& file,
                          const std::string& replacedFile) {
  if (file == replacedFile) return;
  QZ_LOG(object, "{what} '{name}' of file '{file}' replaces the one of file '{replaced_file}'", Warning) {
    log["what"] = what;
    log["name"] = name;
    log["file"] = file;
    log["replaced_file"] = replacedFile;
  }
}

}  // namespace qz
