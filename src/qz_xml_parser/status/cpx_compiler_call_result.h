#ifndef QZ_XML_PARSER_STATUS_CPX_COMPILER_CALL_RESULT_H
#define QZ_XML_PARSER_STATUS_CPX_COMPILER_CALL_RESULT_H

// The outcome of one remote compilation, as the compiler service returns it:
// whether the call succeeded, the warnings and errors texts and the compiled
// plan as text. Its XML form, all in the CPX namespace:
//
//   <CompilerCallResult>
//     <Result>true</Result>          "true" reads true; any other text false
//     <Warnings>...</Warnings>
//     <Errors>...</Errors>           empty: the compilation succeeded
//     <CpxProgram>...</CpxProgram>   a whole plan document, as escaped text
//   </CompilerCallResult>
//
// The writer always writes the four children; the reader takes each that is
// present, in this order, and keeps the field of one that is absent. A child
// out of order or unknown fails the read at the root's end ("expected end
// element is not found"), keeping the fields read before.
//
// Shared through Ptr. No lock: used by one thread at a time. Failures are the
// reader's and writer's, logged at level Error and thrown as
// qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CompilerCallResult
    : public XmlSimpleObject<CompilerCallResult, AliasTarget, XmlPtrObject> {
 public:
  // The call result false, the texts empty.
  explicit CompilerCallResult(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Every field, the parent link included.
  CompilerCallResult(const CompilerCallResult& other);
  CompilerCallResult& operator=(const CompilerCallResult& other);

  // "CompilerCallResult", "Result", "Warnings", "Errors", "CpxProgram", in the
  // CPX namespace.
  static XmlQName GetElementName();
  static XmlQName GetResultElementName();
  static XmlQName GetWarningsElementName();
  static XmlQName GetErrorsElementName();
  static XmlQName GetCpxProgramElementName();

  void SetCallResult(bool result) { m_call_result = result; }
  bool GetCallResult() const { return m_call_result; }
  void SetWarnings(std::string warnings) { m_warnings = std::move(warnings); }
  std::string GetWarnings() const { return m_warnings; }
  void SetErrors(std::string errors) { m_errors = std::move(errors); }
  std::string GetErrors() const { return m_errors; }
  void SetCpxProgram(std::string program) { m_cpx_program = std::move(program); }
  std::string GetCpxProgram() const { return m_cpx_program; }

 protected:
  ~CompilerCallResult() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  bool m_call_result = false;
  std::string m_warnings;
  std::string m_errors;
  std::string m_cpx_program;
};

}  // namespace qz

#endif
