#include "qz_system/qz_param_format_string.h"

namespace qz {

ParamFormatString::ParamFormatString(const std::string& text) : m_text(text), m_valid(Parse()) {}

// A backslash hides a "{" only from position 2 on; a "{" at position 1 after a
// leading backslash still opens a placeholder.
bool ParamFormatString::Parse() {
  std::string::size_type cursor = 0;
  for (;;) {
    std::string::size_type open = m_text.find('{', cursor);
    if (open == std::string::npos) return true;
    if (open >= 2 && m_text[open - 1] == '\\') {
      cursor = open + 1;
      continue;
    }
    std::string::size_type close = m_text.find('}', open + 1);
    if (close == std::string::npos || close == open + 1) return false;
    m_names.insert(m_text.substr(open + 1, close - open - 1));
    cursor = close + 1;
  }
}

}  // namespace qz
