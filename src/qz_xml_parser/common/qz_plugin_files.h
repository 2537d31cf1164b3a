#ifndef QZ_XML_PARSER_COMMON_QZ_PLUGIN_FILES_H
#define QZ_XML_PARSER_COMMON_QZ_PLUGIN_FILES_H

// What the document families that programs load from the plug-in folders at
// start-up (adapter definitions, user-defined function metadata) share.
//
// Stateless; thread-safe.

#include <string>

namespace qz {

// True when `name` ends in `suffix` (such as ".adl"), letter case ignored, and
// is longer than it: an entry named ".adl" alone is skipped.
bool IsPluginFileName(const std::string& name, const std::string& suffix);

// The search path takes in folders near the current one, so an item that
// replaces one of the same name read from another file is worth a line:
// "{what} '{name}' of file '{file}' replaces the one of file '{replaced_file}'"
// at level Warning. Nothing when both files are the same (a second load of the
// same folders). Never throws.
void LogPluginReplacement(const void* object, const char* what, const std::string& name, const std::string& file,
                          const std::string& replacedFile);

}  // namespace qz

#endif
