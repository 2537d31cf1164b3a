#ifndef QZ_XML_PARSER_CPX_CPX_NAME_TRAITS_H
#define QZ_XML_PARSER_CPX_CPX_NAME_TRAITS_H

// The name rule of plan modules. The name is kept in the attribute "Name"; a
// valid name is empty, or starts with an ASCII letter, "_", ":" or "~" and goes
// on with ASCII letters, digits, "_", ".", "-", ":" or "~" (the locale plays
// no part: a byte of 128 or above is never a letter). A program's module list
// compares names byte for byte, so "Mod" and "mod" are two modules.
//
// Stateless; every function is thread-safe and never throws but for memory.

#include <string>

namespace qz {

struct CpxNameTraits {
  static std::string GetNameAttribute() { return "Name"; }
  static bool IsNameValid(const std::string& name) {
    if (name.empty()) return true;
    if (!IsFirst(name[0])) return false;
    for (size_t i = 1; i < name.size(); ++i) {
      const char c = name[i];
      if (!IsFirst(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
    }
    return true;
  }
  static bool NameLess(const std::string& a, const std::string& b) { return a < b; }

 private:
  static bool IsFirst(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c == '~';
  }
};

}  // namespace qz

#endif
