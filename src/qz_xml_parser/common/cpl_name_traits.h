#ifndef QZ_XML_PARSER_COMMON_CPL_NAME_TRAITS_H
#define QZ_XML_PARSER_COMMON_CPL_NAME_TRAITS_H

// The name rule of CPL objects (modules, streams, statement blocks,
// parameters, loaded modules and their bound values) and of the documents that
// name things the CPL way. The name is kept in the attribute "Name"; a valid
// name starts with an ASCII letter and goes on with ASCII letters, digits or
// "_" (the locale plays no part: a byte of 128 or above is never a letter).
// Named lists of such objects compare names without regard to ASCII case, so
// "In1" and "in1" are one name.
//
// Stateless; every function is thread-safe and never throws but for memory.

#include <string>

#include "qz_system/qz_string_conv.h"

namespace qz {

struct CplNameTraits {
  static std::string GetNameAttribute() { return "Name"; }
  static bool IsNameValid(const std::string& name) {
    if (name.empty() || !IsAsciiLetter(name[0])) return false;
    for (char c : name) {
      if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
  }
  static bool NameLess(const std::string& a, const std::string& b) { return CaseInsensitiveLess(a, b); }

 private:
  static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
};

}  // namespace qz

#endif
