#ifndef QZ_SYSTEM_QZ_DIAGNOSTIC_H
#define QZ_SYSTEM_QZ_DIAGNOSTIC_H

// Compiler-style reports about the user's source. A definition holds a
// numbered message (component, number, level, text with {Name} placeholders;
// "|" makes the next character literal); a diagnostic is one report of a
// definition with named values, sub-diagnostics (notes that add places), a
// rendered text (location header, prefix line, extra values, the quoted source
// line with a caret) and an XML form in the diagnostic namespace.
//
// Reports go to the current diagnostic log of the calling thread: a per-thread
// stack of logs that LogHelper objects push and pop. A log counts warnings and
// errors, stores each text in its target and throws ExceptionType("Fatal
// Diagnostic") after storing a diagnostic of level Fatal.
//
// Definitions are immutable and may be shared by any threads. Diagnostics are
// counted atomically but built, rendered and written by one thread at a time;
// logs belong to the thread that pushed them. Nothing here takes a lock.

#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_codeloc.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_threads.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_qname.h"

namespace qz {

class DiagnosticDefinition;
class DiagnosticLog_Base;

class QZ_SYSTEM_EXPORT Diagnostic : public XmlSimpleObject<Diagnostic, AliasTarget, XmlPtrObject> {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;
  using LogStack = std::list<DiagnosticLog_Base*>;

  // Only the four constants exist (and the default, nameless level).
  class QZ_SYSTEM_EXPORT Level {
   public:
    constexpr Level() = default;
    static const Level Info;   // "Information"
    static const Level Warn;   // "Warning"
    static const Level Error;  // "Error"
    static const Level Fatal;  // "Fatal Error"

    std::string GetName() const { return m_name; }
    // Byte-wise on the names.
    bool operator==(const Level& other) const;
    bool operator!=(const Level& other) const { return !(*this == other); }

   private:
    // Constant-initialised, so definitions made by other libraries' static
    // initialisers see the four levels filled in.
    explicit constexpr Level(const char* name) : m_name(name) {}
    const char* m_name = "";
  };

  // `diagnostic["Name"] = value` adds the value; numbers are converted to
  // decimal text by the caller.
  struct QZ_SYSTEM_EXPORT VarAssigner {
    VarAssigner(Diagnostic* diagnostic, const std::string& name) : m_diagnostic(diagnostic), m_name(name) {}
    VarAssigner& operator=(const std::string& value) {
      m_diagnostic->Add(m_name, value);
      return *this;
    }
    Diagnostic* m_diagnostic;
    const std::string& m_name;
  };

  // Pushes a log on the calling thread's stack for its lifetime (the stack
  // does not own it). Made and destroyed on the same thread, innermost first.
  class QZ_SYSTEM_EXPORT LogHelper {
   public:
    explicit LogHelper(DiagnosticLog_Base* log);
    LogHelper() = delete;
    LogHelper(const LogHelper&) = delete;
    LogHelper& operator=(const LogHelper&) = delete;
    virtual ~LogHelper();
  };

  // The namespace URI of the XML form (the one GetDiagnosticNamespaceUri gives).
  static const char* const NameSpaceURI;
  static const XmlQName QName;            // Diagnostic
  static const XmlQName DefinitionQName;  // Definition
  static const XmlQName ValuesQName;      // Values
  static const XmlQName ValueQName;       // Value
  static const XmlQName NameQName;        // Name (an attribute)
  static const XmlQName MoreInfoQName;    // MoreInfo
  static XmlQName GetElementName() { return QName; }
  static XmlQName GetDefinitionElementName() { return DefinitionQName; }
  static XmlQName GetValuesElementName() { return ValuesQName; }
  static XmlQName GetValueElementName() { return ValueQName; }
  static XmlQName GetNameAttributeName() { return NameQName; }
  static XmlQName GetMoreInfoElementName() { return MoreInfoQName; }

  // Every log stack of the process: one list per thread, top at the end.
  static StaticObject<ThreadLocalObject<LogStack>> m_log_stack;

  // Serves only as the target of an assignment: everything else needs a
  // definition and throws "The diagnostic has no definition" without one.
  Diagnostic();
  // The definition is not owned and must outlive the diagnostic.
  explicit Diagnostic(const DiagnosticDefinition* definition);
  Diagnostic(const DiagnosticDefinition* definition, const Values& values);
  // Copies definition, text, values and sub-diagnostics (shared) and the
  // check flag; the copy has no parent, comment or source position.
  Diagnostic(const Diagnostic& other);
  // The same fields; parent, comment and source position stay.
  Diagnostic& operator=(const Diagnostic& other);
  virtual ~Diagnostic();

  VarAssigner operator[](const std::string& name) { return VarAssigner(this, name); }
  // A placeholder of the definition or a location name (ZqlName, Line,
  // Column, Text, Workspace) replaces its definition value; any other name is
  // an extra value.
  Diagnostic& Add(const std::string& name, const std::string& value);
  // Only placeholders become definition values, and an earlier value of a
  // name stays; every other pair (location names included) is an extra value.
  Diagnostic& Add(const Values& values);
  // Empties the values list only, then adds as Add(list).
  void SetValues(const Values& values);
  // Empties values, definition values and extra values; the rendering stays.
  void ClearValues();
  // Shares the sub-diagnostic; the rendering stays.
  Diagnostic& Add(PtrView<Diagnostic> sub);
  bool HasSubDiagnostics() const { return !m_sub_diagnostics.empty(); }

  // The definition value, or "".
  std::string FindValue(const std::string& name) const;
  const DiagnosticDefinition* GetDefinition() const { return m_definition; }
  const Values& GetValues() const { return m_values; }
  const std::map<std::string, std::string>& GetDefinitionValues() const { return m_definition_values; }
  const Values& GetExtraValues() const { return m_extra_values; }
  const std::vector<Ptr<Diagnostic>>& GetSubDiagnostics() const { return m_sub_diagnostics; }
  // Returns the previous value. The rendering does not depend on it.
  bool SetLineColCheck(bool check);
  bool GetLineColCheck() const { return m_line_col_check; }

  // Renders once (with or without the caret line) and returns the cached
  // text until values are added again; later calls ignore their flag.
  const std::string& Text(bool showCaret) const;
  operator const std::string&() const { return Text(true); }  // NOLINT
  operator const char*() const { return Text(true).c_str(); }  // NOLINT

  // Hands this diagnostic, by a counted reference, to the top log of the
  // calling thread's stack, so it must be held by a Ptr. Throws what the log
  // throws, and "There is no diagnostic log on this thread" (level Error) when
  // the stack is empty.
  void WriteToLog() const;

 protected:
  void DoWriteContent(XmlWriterContext& context) const override;

  void FillText(bool showCaret) const;
  // The body of one diagnostic: spaces, location prefix (sub-diagnostics),
  // level prefix, text, extra values.
  void Append(std::ostream& out, unsigned int indent, unsigned int prefixLength) const;
  static void AppendText(std::ostream& out, const std::string& text, const std::map<std::string, std::string>& values);
  static void AppendExtra(std::ostream& out, unsigned int indent, const Values& extras);

 private:
  friend class DiagnosticHelper;
  const DiagnosticDefinition& RequireDefinition() const;
  bool IsDefinitionName(const std::string& name) const;
  void CopyFields(const Diagnostic& other);
  // Hands the diagnostic to the top log of the calling thread.
  static void DeliverToLog(Ptr<const Diagnostic> diagnostic);

  const DiagnosticDefinition* m_definition = nullptr;
  mutable std::string m_text;
  Values m_values;
  std::map<std::string, std::string> m_definition_values;
  Values m_extra_values;
  std::vector<Ptr<Diagnostic>> m_sub_diagnostics;
  bool m_line_col_check = false;
};

// One numbered message of a component. Immutable; not copyable.
class QZ_SYSTEM_EXPORT DiagnosticDefinition {
 public:
  DiagnosticDefinition(const std::string& component, const std::string& name, const std::string& number,
                       Diagnostic::Level level, const std::string& text, const std::string& description);
  DiagnosticDefinition() = delete;
  DiagnosticDefinition(const DiagnosticDefinition&) = delete;
  DiagnosticDefinition& operator=(const DiagnosticDefinition&) = delete;
  virtual ~DiagnosticDefinition() = default;

  const std::string& GetComponent() const { return m_component; }
  const std::string& GetNumber() const { return m_number; }
  // "Warning: " (Warn), "Error: " (Error, Fatal) or "".
  const std::string& GetLevelPrefix() const { return m_level_prefix; }
  const std::string& GetText() const { return m_text; }
  const std::string& GetDescription() const { return m_description; }
  const std::set<std::string>& GetVariables() const { return m_variables; }
  Diagnostic::Level GetLevel() const { return m_level; }
  // Component, number, ":" and the raw text.
  std::string GetTextForLog() const;

 private:
  std::string m_component;
  std::string m_name;
  std::string m_number;
  Diagnostic::Level m_level;
  std::string m_level_prefix;
  std::string m_text;
  std::set<std::string> m_variables;
  std::string m_description;
};

// Counts, stores and raises. Created and destroyed as its concrete type (the
// destructor is not virtual); used by the thread that pushed it.
class QZ_SYSTEM_EXPORT DiagnosticLog_Base {
 public:
  explicit DiagnosticLog_Base(bool showCaret = true) : m_show_caret(showCaret) {}
  DiagnosticLog_Base(const DiagnosticLog_Base& other) = default;
  DiagnosticLog_Base& operator=(const DiagnosticLog_Base& other) = default;
  ~DiagnosticLog_Base() = default;

  // Counts Warn as a warning and Error and Fatal as errors, stores the text,
  // then throws ExceptionType("Fatal Diagnostic") for Fatal. A throwing
  // target leaves after the counts have changed.
  virtual void Add(const Diagnostic* diagnostic);
  // The same, holding a reference until it returns.
  void Add(Ptr<const Diagnostic> diagnostic) { Add(diagnostic.Get()); }
  void Add(Ptr<Diagnostic> diagnostic) { Add(static_cast<const Diagnostic*>(diagnostic.Get())); }

  unsigned int GetErrorCount() const { return m_error_count; }
  unsigned int GetWarnCount() const { return m_warn_count; }
  // Zeroes both counts, then empties the target.
  void Clear();

 protected:
  virtual void DoAdd(const Diagnostic* diagnostic) = 0;
  virtual void DoClear() = 0;

  bool m_show_caret;
  unsigned int m_warn_count = 0;
  unsigned int m_error_count = 0;
};

// The two targets of DiagnosticLog: a string (texts appended, cleared by
// erasing) and an output stream (texts written; cleared by flushing and
// rewinding the put position).
QZ_SYSTEM_EXPORT void AppendDiagnosticText(std::string& target, const std::string& text);
QZ_SYSTEM_EXPORT void AppendDiagnosticText(std::ostream& target, const std::string& text);
QZ_SYSTEM_EXPORT void ClearDiagnosticTarget(std::string& target);
QZ_SYSTEM_EXPORT void ClearDiagnosticTarget(std::ostream& target);

// A log over a target it does not own; the target must outlive the log.
template <class Target>
class DiagnosticLog : public DiagnosticLog_Base {
 public:
  explicit DiagnosticLog(Target& target, bool showCaret = true) : DiagnosticLog_Base(showCaret), m_target(&target) {}

 protected:
  // The text rendered with the log's caret flag, and a line feed.
  void DoAdd(const Diagnostic* diagnostic) override {
    AppendDiagnosticText(*m_target, diagnostic->Text(m_show_caret));
  }
  void DoClear() override { ClearDiagnosticTarget(*m_target); }

 private:
  Target* m_target;
};

// Builds one diagnostic for a reporting statement and delivers it when the
// statement ends:
//
//   for (DiagnosticHelper d(&definition, true); d.first(); d.next()) {
//     d["ColumnName"] = name;
//     d.AddLocationInfo(node.GetCodeLocs());
//   }
//
// A body that throws delivers nothing. Not copyable.
class QZ_SYSTEM_EXPORT DiagnosticHelper {
 public:
  // A new diagnostic of the definition with the line/column check set.
  DiagnosticHelper(const DiagnosticDefinition* definition, bool addToLog);
  DiagnosticHelper() = delete;
  DiagnosticHelper(const DiagnosticHelper&) = delete;
  DiagnosticHelper& operator=(const DiagnosticHelper&) = delete;
  virtual ~DiagnosticHelper();

  bool first() const { return m_first; }
  // Ends the statement; with add-to-log, hands the diagnostic to the top log
  // of the calling thread (which may throw).
  void next();

  Diagnostic::VarAssigner operator[](const std::string& name) { return (*m_diagnostic)[name]; }
  PtrView<Diagnostic> Get() const { return m_diagnostic; }
  Diagnostic& Add(PtrView<Diagnostic> sub) { return m_diagnostic->Add(sub); }
  bool SetLineColCheck(bool check) { return m_diagnostic->SetLineColCheck(check); }
  std::string FindValue(const std::string& name) const { return m_diagnostic->FindValue(name); }
  // ZqlName and Workspace when not empty, Line and Column when both are
  // non-zero. A set adds its good location's values; an empty set nothing.
  void AddLocationInfo(const CodeLoc& location);
  void AddLocationInfo(const CodeLoc_set& locations);

 private:
  void done();

  Ptr<Diagnostic> m_diagnostic;
  bool m_first = true;
  bool m_add_to_log;
};

// Cuts a rendered location header ('In Module "m1" line 4 col 7 in ws') into
// its parts, all kept as text. Parsing never fails: what is not found stays
// empty. Only the first line of the text is read.
class QZ_SYSTEM_EXPORT ZQL_Location : public PtrTarget_MT {
 public:
  explicit ZQL_Location(std::string text);
  ZQL_Location(const ZQL_Location& other) = default;
  ZQL_Location& operator=(const ZQL_Location& other) = default;
  virtual ~ZQL_Location() = default;

  std::string getLine() const { return m_line; }
  std::string getCol() const { return m_column; }
  std::string getWorkspace() const { return m_workspace; }
  // "Module", "Stream", ...
  std::string getsubType() const { return m_sub_type; }
  std::string getsubTypeName() const { return m_sub_type_name; }

 private:
  std::string m_line;
  std::string m_column;
  std::string m_workspace;
  std::string m_sub_type;
  std::string m_sub_type_name;
};

}  // namespace qz

#endif
