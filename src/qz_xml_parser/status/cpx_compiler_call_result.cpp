#include "qz_xml_parser/status/cpx_compiler_call_result.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

CompilerCallResult::CompilerCallResult(const Alias<AliasTarget>& parent) : XmlSimpleObject(parent) {}
CompilerCallResult::CompilerCallResult(const CompilerCallResult& other) = default;
CompilerCallResult& CompilerCallResult::operator=(const CompilerCallResult& other) = default;
CompilerCallResult::~CompilerCallResult() = default;

XmlQName CompilerCallResult::GetElementName() { return XmlQName("CompilerCallResult", GetCpxNamespaceUri(), ""); }
XmlQName CompilerCallResult::GetResultElementName() { return XmlQName("Result", GetCpxNamespaceUri(), ""); }
XmlQName CompilerCallResult::GetWarningsElementName() { return XmlQName("Warnings", GetCpxNamespaceUri(), ""); }
XmlQName CompilerCallResult::GetErrorsElementName() { return XmlQName("Errors", GetCpxNamespaceUri(), ""); }
XmlQName CompilerCallResult::GetCpxProgramElementName() { return XmlQName("CpxProgram", GetCpxNamespaceUri(), ""); }

void CompilerCallResult::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  // Each child once, in the fixed order; one that is absent keeps its field.
  std::string result;
  const std::pair<XmlQName, std::string*> children[] = {
      {GetResultElementName(), &result},
      {GetWarningsElementName(), &m_warnings},
      {GetErrorsElementName(), &m_errors},
      {GetCpxProgramElementName(), &m_cpx_program},
  };
  for (const auto& [name, target] : children) {
    if (!context.IsStartElement(name)) continue;
    *target = context.ReadElementContent();
    context.FindNextElement();
    if (target == &result) m_call_result = result == "true";
  }
}

void CompilerCallResult::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  const std::pair<XmlQName, const std::string*> children[] = {
      {GetWarningsElementName(), &m_warnings},
      {GetErrorsElementName(), &m_errors},
      {GetCpxProgramElementName(), &m_cpx_program},
  };
  context.WriteStartElement(GetResultElementName());
  context.WriteEndElement(m_call_result ? "true" : "false");
  for (const auto& [name, text] : children) {
    context.WriteStartElement(name);
    WriteElementText(context, *text);
    context.WriteEndElement(std::string());
  }
}

}  // namespace qz
