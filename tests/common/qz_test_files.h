#ifndef QZ_TESTS_COMMON_QZ_TEST_FILES_H
#define QZ_TESTS_COMMON_QZ_TEST_FILES_H

// Files, folders and outside programs for the test suites.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qz_test {

// True when the program is on the PATH.
inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit status (0 on success).
inline int Run(const std::string& command) { return std::system(command.c_str()); }

inline void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder under the test temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz_test_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) m_path = name.data();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (!m_path.empty()) Run("rm -rf '" + m_path + "'");
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The XML file as "xmllint --noblanks --exc-c14n" writes it (through a file in
// the folder), or "<xmllint failed>".
inline std::string Canonical(const std::string& file, const TempFolder& folder) {
  const std::string out = folder / "canonical.xml";
  const int status = Run("xmllint --nonet --noblanks --exc-c14n '" + file + "' >'" + out + "' 2>/dev/null");
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<xmllint failed>";
  return ReadFile(out);
}

}  // namespace qz_test

#endif
