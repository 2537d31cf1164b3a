#include "qz_xml_parser/szql/szql_code_loc.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

CodeLoc::CodeLoc(const Alias<AliasTarget>& parent) : XmlSimpleObject(parent) {}
CodeLoc::CodeLoc(AliasTarget* parent) : XmlSimpleObject(parent) {}

CodeLoc::CodeLoc(const qz::CodeLoc_set& locations, const Alias<AliasTarget>& parent) : XmlSimpleObject(parent) {
  const qz::CodeLoc& good = locations.GetGoodCodeLoc();
  m_start_offset = good.GetStartOffset();
  m_length = good.GetLength();
  m_line = good.GetLineNumber();
  m_column = good.GetColumnNumber();
}

CodeLoc::CodeLoc(const CodeLoc& other) = default;
CodeLoc& CodeLoc::operator=(const CodeLoc& other) = default;
CodeLoc::~CodeLoc() = default;

XmlQName CodeLoc::GetElementName() { return MakeSzqlQName("CodeLoc"); }
XmlQName CodeLoc::GetStartOffsetElementName() { return MakeSzqlQName("StartOffset"); }
XmlQName CodeLoc::GetLengthElementName() { return MakeSzqlQName("Length"); }
XmlQName CodeLoc::GetLineNumElementName() { return MakeSzqlQName("LineNum"); }
XmlQName CodeLoc::GetColNumElementName() { return MakeSzqlQName("ColNum"); }

bool CodeLoc::IsValid() const {
  return m_start_offset != kUnset && m_length != kUnset && m_line != kUnset && m_column != kUnset;
}

void CodeLoc::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_start_offset = context.ReadRequiredElementValue<unsigned int>(GetStartOffsetElementName());
  m_length = context.ReadRequiredElementValue<unsigned int>(GetLengthElementName());
  m_line = context.ReadRequiredElementValue<unsigned int>(GetLineNumElementName());
  m_column = context.ReadRequiredElementValue<unsigned int>(GetColNumElementName());
}

void CodeLoc::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  WriteTextChild(context, GetStartOffsetElementName(), ToString(m_start_offset));
  WriteTextChild(context, GetLengthElementName(), ToString(m_length));
  WriteTextChild(context, GetLineNumElementName(), ToString(m_line));
  WriteTextChild(context, GetColNumElementName(), ToString(m_column));
}

void ReplaceCodeLoc(Ptr<CodeLoc>& held, const Ptr<CodeLoc>& given, const Alias<AliasTarget>& owner) {
  if (!given) {
    QZ_LOG_THROW(owner.Get(), "code location is required", Error) {}
  }
  given->SetParent(owner);
  held = given;
}

}  // namespace qz::szql
