#ifndef QZ_SYSTEM_QZ_PARAM_FORMAT_STRING_H
#define QZ_SYSTEM_QZ_PARAM_FORMAT_STRING_H

#include <set>
#include <string>

#include "qz_system/qz_system_export.h"

namespace qz {

// A message text with {Name} placeholders: whether it is well formed and
// which names it uses. Parsed once, on construction; never throws for a bad
// text. Const members are safe from several threads.
class QZ_SYSTEM_EXPORT ParamFormatString {
 public:
  explicit ParamFormatString(const std::string& text = std::string());

  // False for an unclosed placeholder or an empty name; the names found before
  // the fault are kept.
  bool IsValid() const { return m_valid; }
  // Exact, case-sensitive match.
  bool HasParam(const std::string& name) const { return m_names.count(name) != 0; }
  const std::string& GetText() const { return m_text; }

 private:
  bool Parse();

  std::string m_text;
  std::set<std::string> m_names;
  bool m_valid;
};

}  // namespace qz

#endif
