#ifndef QZ_XML_PARSER_COMMON_TRIM_STRING_H
#define QZ_XML_PARSER_COMMON_TRIM_STRING_H

// Blank trimming of element texts read from visual-flow and structured ZQL
// documents.

#include <string>
#include <string_view>

namespace qz {

// A copy of `text` without its leading and trailing blanks. Blanks are exactly
// space, tab, line feed and carriage return: a vertical tab, a form feed or a
// non-breaking space is text. A text of blanks only gives "". Never throws
// except std::bad_alloc; thread-safe.
inline std::string TrimString(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string();
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace qz

#endif
