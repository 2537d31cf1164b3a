// XmlExtract, XmlExtractValue and XmlExists: an XPath over an XML value, or
// over the document a host walks.
#include <libxml/xmlmemory.h>

#include <cstring>
#include <memory>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_convert.h"
#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_setup.h"

using qz::CpxTupleFieldTypes;
using qz::XmlDomForest;

namespace qz {

namespace {

[[noreturn]] void ThrowInputCount(const void* op, CpxXPathKind kind) {
  switch (kind) {
    case CpxXPathKind::kExtract:
      QZ_LOG_THROW(op, "Expected 1 or 2 parameters XmlExtract: xml, xpath_string or: xpath_string", Error) {}
      break;
    case CpxXPathKind::kExtractValue:
      QZ_LOG_THROW(op, "Expected 1 or 2 parameters XmlExtractValue: xml, xpath_string or: xpath_string", Error) {}
      break;
    case CpxXPathKind::kExists:
      QZ_LOG_THROW(op, "Expected 1 or 2 parameters XmlExist: xml, xpath_string or: xpath_string", Error) {}
      break;
  }
  QZ_UNREACHABLE();
}

[[noreturn]] void ThrowInputCountAtRun(const void* op, CpxXPathKind kind, unsigned int count) {
  switch (kind) {
    case CpxXPathKind::kExtract:
      QZ_LOG_THROW(op, "Expected 1 or 2 parameters found {cnt} in XmlExtract(): xml, xpath_string or: xpath_str",
                   Error) {
        log["cnt"] = count;
      }
      break;
    case CpxXPathKind::kExtractValue:
      QZ_LOG_THROW(op, "Expected 1 or 2 parameters. Found {param_cnt} XmlExtractValue: xml, xpath_string or: "
                       "xpath_string",
                   Error) {
        log["param_cnt"] = count;
      }
      break;
    case CpxXPathKind::kExists:
      QZ_LOG_THROW(op, "Expected 1 or 2 parameters found {cnt} in XmlExist(): xml, xpath_string or: xpath_str",
                   Error) {
        log["cnt"] = count;
      }
      break;
  }
  QZ_UNREACHABLE();
}

// What is wrong with the host's operator context.
enum class ContextFault { kNotTwoNodes, kNoRoot, kNoCurrent };

[[noreturn]] void ThrowBadContext(const void* op, bool extractValue, ContextFault fault) {
  if (extractValue) {
    switch (fault) {
      case ContextFault::kNotTwoNodes:
        QZ_LOG_THROW(op, "XmlExtractValue() Shredder: Bad context information", Error) {}
        break;
      case ContextFault::kNoRoot:
        QZ_LOG_THROW(op, "XmlExtractValue() Shredder: No root_node found!", Error) {}
        break;
      case ContextFault::kNoCurrent:
        QZ_LOG_THROW(op, "XmlExtractValue() Shredder: No xml_node found!", Error) {}
        break;
    }
  } else {
    switch (fault) {
      case ContextFault::kNotTwoNodes:
        QZ_LOG_THROW(op, "XmlExtract() Shredder: Bad context information", Error) {}
        break;
      case ContextFault::kNoRoot:
        QZ_LOG_THROW(op, "XmlExtract() Shredder: No root_node found!", Error) {}
        break;
      case ContextFault::kNoCurrent:
        QZ_LOG_THROW(op, "XmlExtract() Shredder: No xml_node found!", Error) {}
        break;
    }
  }
  QZ_UNREACHABLE();
}

}  // namespace

void CpxXmlOperator_Engine::InsureXPathParameters(CpxXPathKind kind, const XmlQName& type, const char* typeText) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  switch (GetConstInputParameters().GetSize()) {
    case 2:
      InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
      InsureInputType(1, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
      break;
    case 1:
      InsureInputType(0, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
      break;
    default:
      ThrowInputCount(this, kind);
  }
  InsureOneOutput(type, typeText);
}

bool CpxXmlOperator_Engine::ReadXPathSearch(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                            const CpxOperatorOutput& output, CpxXPathKind kind,
                                            XPathSearch& search) const {
  const unsigned int inputs = GetConstInputParameters().GetSize();
  if (inputs == 2) {
    if (!ReadXml(evaluator, 0, search.forest) || !ReadString(evaluator, 1, search.xpath)) {
      output.Clear();
      return false;
    }
    return true;
  }
  if (inputs != 1) ThrowInputCountAtRun(this, kind, inputs);
  const QZMemoryVector<void*>& context = evaluator->GetOperatorContext();
  const bool extractValue = kind == qz::CpxXPathKind::kExtractValue;
  if (context.size() != 2) ThrowBadContext(this, extractValue, ContextFault::kNotTwoNodes);
  search.root = static_cast<xmlNode*>(context[0]);
  search.current = static_cast<xmlNode*>(context[1]);
  if (search.root == nullptr) ThrowBadContext(this, extractValue, ContextFault::kNoRoot);
  if (search.current == nullptr) ThrowBadContext(this, extractValue, ContextFault::kNoCurrent);
  if (!ReadString(evaluator, 0, search.xpath)) {
    output.Clear();
    return false;
  }
  search.forest.Set(search.root->doc, XmlDomForest::Attach);
  return true;
}

}  // namespace qz

namespace {

using Evaluator = qz::PtrView<qz::CpxExpressionEvaluator_Engine>;

struct XmlFreeDeleter {
  void operator()(unsigned char* text) const { xmlFree(text); }
};

}  // namespace

// ---- XmlExtractValue

void CpxExpressionOperator_XmlExtractValue_Engine::InsureValidParameters() const {
  InsureXPathParameters(qz::CpxXPathKind::kExtractValue, CpxTupleFieldTypes::StringFieldType(), "string");
}

void CpxExpressionOperator_XmlExtractValue_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XPathSearch search;
    if (!ReadXPathSearch(evaluator, output, qz::CpxXPathKind::kExtractValue, search)) return;
    const qz::XmlStructuredErrorScope quiet(qz::XmlIgnoreError);  // an XPath that does not compile
    const std::unique_ptr<unsigned char, XmlFreeDeleter> text(
        search.root == nullptr ? search.forest.ExecuteXPathForFirstString(search.xpath, m_status)
                               : search.forest.ExecuteXPathForFirstStringWithStartNode(
                                     search.xpath, search.root, search.current, m_status));
    if (!text) return output.Clear();
    const char* chars = reinterpret_cast<const char*>(text.get());
    qz::CpxStoreStringValue(output.tuple, output.field, chars, static_cast<unsigned int>(std::strlen(chars)));
  });
}

// ---- XmlExtract

void CpxExpressionOperator_XmlExtract_Engine::InsureValidParameters() const {
  InsureXPathParameters(qz::CpxXPathKind::kExtract, CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlExtract_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XPathSearch search;
    if (!ReadXPathSearch(evaluator, output, qz::CpxXPathKind::kExtract, search)) return;
    const qz::XmlStructuredErrorScope quiet(qz::XmlIgnoreError);  // an XPath that does not compile
    // Elements only; other nodes get the status block's warning.
    XmlDomForest result;
    if (search.root == nullptr) {
      result.AddAsTopElementsFromXPath(search.forest, search.xpath, m_status, true);
    } else {
      result.AddAsTopElementsFromXPathWithStartNode(search.forest, search.xpath, search.root, search.current,
                                                    m_status, true);
    }
    if (result.IsEmpty()) return output.Clear();
    StoreXml(output, result);
  });
}

// ---- XmlExists

void CpxExpressionOperator_XmlExists_Engine::InsureValidParameters() const {
  InsureXPathParameters(qz::CpxXPathKind::kExists, CpxTupleFieldTypes::BooleanFieldType(), "bool");
}

void CpxExpressionOperator_XmlExists_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XPathSearch search;
    if (!ReadXPathSearch(evaluator, output, qz::CpxXPathKind::kExists, search)) return;
    const qz::XmlStructuredErrorScope quiet(qz::XmlIgnoreError);  // an XPath that does not compile
    const bool found = search.root == nullptr
                           ? search.forest.ExecuteXPathForOneMatch(search.xpath, m_status)
                           : search.forest.ExecuteXPathForOneMatchWithStartNode(search.xpath, search.root,
                                                                                search.current, m_status);
    qz::CpxTupleField_Boolean::SetValue(output.tuple, output.field, found);
  });
}
