// XmlTransform and the edits by XPath (XmlDeleteXml, XmlUpdateXml,
// XmlInsertXml): each works on a copy and never changes an input.
#include <cctype>
#include <string>

#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_setup.h"

using qz::CpxTupleFieldTypes;
using qz::XmlDomForest;

namespace {

using Evaluator = qz::PtrView<qz::CpxExpressionEvaluator_Engine>;

// Runs one call of the DOM that may fail in any way: a failure leaves the
// output null (the DOM has logged what it knows); false then.
template <class Call>
bool Contained(const qz::CpxOperatorOutput& output, Call&& call) {
  // libxml2's own reports (an XPath that does not compile) are not written.
  const qz::XmlStructuredErrorScope quiet(qz::XmlIgnoreError);
  try {
    call();
    return true;
  } catch (...) {
    output.Clear();
    return false;
  }
}

// The edited copy to the output; null when no top node is left.
void StoreEdited(const qz::CpxOperatorOutput& output, XmlDomForest& result) {
  if (result.IsEmpty()) return output.Clear();
  qz::CpxTupleField_Xml::SetValue(output.tuple, output.field, result);
}

// A copy of every top node of the source, in a document of its own.
void CopyTopNodes(XmlDomForest& source, XmlDomForest& result) { result.AddAsTopElements(source, true); }

}  // namespace

// ---- XmlTransform

void CpxExpressionOperator_XmlTransform_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2) {
    QZ_LOG_THROW(this, "Expected exactly 2 parameters XmlTransform: xml, xml", Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::XmlFieldType(), Slot::kSecondInput, "xml");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlTransform_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    // Both are borrowed; a value without top node is reported by the forest.
    XmlDomForest document;
    if (!ReadXml(evaluator, 0, document)) return output.Clear();
    document.GetTopElement(0);
    XmlDomForest stylesheet;
    if (!ReadXml(evaluator, 1, stylesheet)) return output.Clear();
    stylesheet.GetTopElement(0);
    // Compiled from a copy on every evaluation, under the forest's policy (no
    // file, folder or network access).
    XmlDomForest result;
    if (!Contained(output, [&] { result.AddAsTopElementsFromXslt(document, stylesheet); })) return;
    StoreEdited(output, result);
  });
}

// ---- XmlDeleteXml

void CpxExpressionOperator_XmlDeleteXml_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2) {
    QZ_LOG_THROW(this, "Expected exactly 2 parameters XmlDeleteXml: xml, string", Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlDeleteXml_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest source;
    const char* xpath = nullptr;
    if (!ReadXml(evaluator, 0, source) || !ReadString(evaluator, 1, xpath)) return output.Clear();
    XmlDomForest result;
    CopyTopNodes(source, result);
    if (!Contained(output, [&] { result.DeleteElementsFromXPath(xpath, m_status); })) return;
    StoreEdited(output, result);
  });
}

// ---- XmlUpdateXml

void CpxExpressionOperator_XmlUpdateXml_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 3) {
    QZ_LOG_THROW(this, "Expected exactly 3 parameters XmlUpdateXml: xml, xml, string", Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::XmlFieldType(), Slot::kSecondInput, "xml");
  InsureInputType(2, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlUpdateXml_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest source;
    if (!ReadXml(evaluator, 0, source)) return output.Clear();
    // Without replacement the value goes through unchanged (copied).
    XmlDomForest replacement;
    if (!ReadXml(evaluator, 1, replacement)) return StoreXml(output, source);
    const char* xpath = nullptr;
    if (!ReadString(evaluator, 2, xpath)) return output.Clear();
    XmlDomForest result;
    CopyTopNodes(source, result);
    if (!Contained(output, [&] { result.UpdateElementsFromXPath(replacement, xpath, m_status); })) return;
    StoreEdited(output, result);
  });
}

// ---- XmlInsertXml

void CpxExpressionOperator_XmlInsertXml_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 4) {
    QZ_LOG_THROW(this, "Expected exactly 4 parameters XmlInsertXml(): xml, xml, string", Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::XmlFieldType(), Slot::kSecondInput, "xml");
  InsureInputType(2, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  InsureInputType(3, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlInsertXml_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest source;
    if (!ReadXml(evaluator, 0, source)) return output.Clear();
    XmlDomForest content;
    if (!ReadXml(evaluator, 1, content)) return StoreXml(output, source);
    const char* xpath = nullptr;
    const char* location = nullptr;
    if (!ReadString(evaluator, 2, xpath) || !ReadString(evaluator, 3, location)) return output.Clear();
    // Any case, no blanks around.
    std::string lowered(location);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered != "first" && lowered != "last" && lowered != "before" && lowered != "after") {
      output.Clear();
      if (m_reports.Admit()) {
        QZ_LOG(this, "Invalid location, \"{loc}\" in XmlInsertXml()", Warning) { log["loc"] = location; }
      }
      return;
    }
    XmlDomForest result;
    CopyTopNodes(source, result);
    if (!Contained(output, [&] { result.InsertElementsFromXPath(content, xpath, lowered, m_status); })) return;
    StoreEdited(output, result);
  });
}
