#ifndef QZ_SYSTEM_QZ_COMMAND_LINE_H
#define QZ_SYSTEM_QZ_COMMAND_LINE_H

// A program's arguments as the program path, named options ("--name[=value]"
// or "-name[=value]") and positional parameters. Options come before the
// first parameter; from the first parameter on every argument is a parameter.
//
// Every getter records the asked name, so that EnsureAllOptionsUsed can refuse
// the options a program never asked about. Failures (option missing, value
// missing or not recognised, unknown options) are logged at level Error and
// thrown as qz::ExceptionType; the command line stays as it was, except that
// the asked name stays recorded.
//
// Thread-safety: one process-wide mutex serialises every operation on every
// command line, so a shared command line (the application's) may be read from
// any thread. References handed out (GetApp, GetOptions, GetParams) are only
// stable while nobody parses into or assigns to that command line; hold
// qz::Lock<const CommandLine> around their use when that may happen. The
// mutex is not re-entrant: while holding it, call no other member.

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT CommandLine {
 public:
  // (has a value, value). An option given as "--a" has no value; "--a=" has
  // an empty one.
  using Option = std::pair<bool, std::string>;
  using Options = std::multimap<std::string, Option>;
  using OptionsList = std::list<Option>;
  using StringsList = std::list<std::string>;

  CommandLine() = default;
  // Copies everything, the used names included.
  CommandLine(const CommandLine& other);
  CommandLine& operator=(const CommandLine& other);
  virtual ~CommandLine() = default;

  // Replace the contents with `argv[1..argc-1]`; `app` is kept as the program
  // path. Nothing is parsed when argc < 1 or argv is null. Always true.
  bool Parse(const std::string& app, int argc, wchar_t** argv);
  // The program path is argv[0] (empty when there is none).
  bool Parse(int argc, wchar_t** argv);
  // Every element is an argument; the program path is empty.
  bool Parse(std::vector<std::string> args);

  // Recognises one option: true with its name, whether an "=" followed the
  // name, and everything after the first "=". A lone "-" or "--", or a
  // prefix directly followed by "=", is no option.
  static bool ParseOption(const std::string& arg, std::string& name, bool& has_value, std::string& value);
  // Wide text to UTF-8 (empty for null).
  static std::string ConvertArgvParam(const wchar_t* param);

  const std::string& GetApp() const { return m_app; }
  // The program's folder, a relative program path taken against the folder
  // current at parse time.
  std::string GetAppFolder() const;
  const Options& GetOptions() const { return m_options; }
  const StringsList& GetParams() const { return m_params; }
  // Exact match against the parameters; records nothing.
  bool HasParam(const std::string& param) const;

  // Take and release the process-wide command-line mutex (no-op while it
  // does not exist: before static-object creation and after destruction).
  void Lock() const;
  void Unlock() const;

  bool HasOption(const std::string& name) const;
  // The last occurrence; a repeated option is noted at level Status. Fails
  // when the option is absent.
  Option GetOption(const std::string& name) const;
  std::string GetOptionString(const std::string& name) const;
  // As GetOption, and fails when the value is empty.
  Option GetRequiredOption(const std::string& name) const;
  std::string GetRequiredOptionString(const std::string& name) const;

  // When the option is present, assign the matching getter's result to
  // `out` (failing as it does); otherwise leave `out` unchanged.
  void GetOptionIfExists(const std::string& name, Option& out) const;
  void GetOptionStringIfExists(const std::string& name, std::string& out) const;
  void GetRequiredOptionIfExists(const std::string& name, Option& out) const;
  void GetRequiredOptionStringIfExists(const std::string& name, std::string& out) const;

  // False (out unchanged) when absent. Otherwise each occurrence in order
  // sets `out`: no value or "1"/"true"/"yes" to true, "0"/"false"/"no" to
  // false (any case); any other value, empty included, fails.
  bool GetBooleanOption(const std::string& name, bool& out) const;

  // Appends every occurrence in command-line order to `out`; fails when the
  // option is absent.
  void GetOptionsList(const std::string& name, OptionsList& out) const;
  OptionsList GetOptionsList(const std::string& name) const;
  void GetOptionsListIfExists(const std::string& name, OptionsList& out) const;
  // Replaces `out` by the values of every occurrence; fails when absent.
  void GetOptionsStringsList(const std::string& name, StringsList& out) const;
  StringsList GetOptionsStringsList(const std::string& name) const;
  void GetOptionsStringsListIfExists(const std::string& name, StringsList& out) const;

  // The name of every occurrence never asked about (a repeated name once per
  // occurrence), in name order.
  StringsList GetUnusedOptionsList() const;
  // Fails, naming them joined by ",", when GetUnusedOptionsList is not empty.
  void EnsureAllOptionsUsed() const;

 private:
  void ParseArgs(const std::vector<std::string>& args);
  bool HasOptionLocked(const std::string& name) const;
  Option GetOptionLocked(const std::string& name) const;
  Option GetRequiredOptionLocked(const std::string& name) const;
  void GetOptionsListLocked(const std::string& name, OptionsList& out) const;
  void GetOptionsStringsListLocked(const std::string& name, StringsList& out) const;
  StringsList GetUnusedOptionsListLocked() const;

  std::string m_app;
  std::string m_current_folder;
  Options m_options;
  mutable std::set<std::string> m_used_options;
  StringsList m_params;
};

}  // namespace qz

#endif  // QZ_SYSTEM_QZ_COMMAND_LINE_H
