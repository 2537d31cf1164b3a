// The construction operators: a target value (input 0) grown by top nodes, a
// new element, or an attribute, namespace or children of its single top node.
#include <cstring>
#include <exception>
#include <string>

#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"
#include "qz_system/qz_logging.h"
#include "qz_xml_parser/common/qz_xml_text.h"

using qz::CpxTupleFieldTypes;
using qz::XmlDomForest;

namespace {

using Evaluator = qz::PtrView<qz::CpxExpressionEvaluator_Engine>;

// Unless the step changes input 0's own field, it changes a copy.
void Separate(XmlDomForest& forest, bool inPlace) {
  if (!inPlace) forest.Set(forest.Get(), XmlDomForest::Duplicate);
}

// The built value goes to the output, unless it was changed where the output
// holds it. A document built from nothing (the target null or empty) is
// stored even in place.
void StoreBuilt(const qz::CpxOperatorOutput& output, XmlDomForest& forest, bool inPlace) {
  if (inPlace && forest.Get() != nullptr && !forest.IsDocOwner()) return;
  qz::CpxTupleField_Xml::SetValue(output.tuple, output.field, forest);
}

void WarnPrefixWithoutUri(const qz::CpxExpressionOperator_Engine* op, const qz::CpxReportLimiter& reports,
                          const char* prefix) {
  if (!reports.Admit()) return;
  QZ_LOG(op, "XmlAddElementNode: input namespace prefix \"{prefix}\" exists but input namespace URI does not! "
             "{operation}",
         Warning) {
    log["operation"] = op->GetName();
    log["prefix"] = prefix;
  }
}

// A node text the value's own reader would refuse once it is written (a
// character XML cannot carry) is refused before it is added.
void RequireNodeText(const qz::CpxExpressionOperator_Engine* op, const char* text) {
  const size_t offset = qz::FindCharacterNotInXml(text);
  if (offset == std::string::npos) return;
  QZ_LOG_THROW(op, "XML node text holds a character XML cannot carry at byte {offset}", Error) {
    log["offset"] = offset;
  }
}

}  // namespace

// ---- XmlAddNodes

void CpxExpressionOperator_XmlAddNodes_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() < 3) {
    QZ_LOG_THROW(this, "Expected at least 3 parameters XmlAddNodes: xml, bool, xml [, xml(optional), ...", Error) {}
  }
  InsureTargetFlagValues();
}

void CpxExpressionOperator_XmlAddNodes_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    ReadXml(evaluator, 0, forest);  // null: built from nothing
    if (!IsDefined(evaluator, 1)) return output.Clear();
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    // Copies only: the added values stay their tuples'.
    const unsigned int inputs = GetConstInputParameters().GetSize();
    for (unsigned int i = 2; i < inputs; ++i) {
      XmlDomForest added;
      if (ReadXml(evaluator, i, added)) forest.AddAsTopElements(added, true);
    }
    StoreBuilt(output, forest, inPlace);
  });
}

// ---- XmlAddElementNode

void CpxExpressionOperator_XmlAddElementNode_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const unsigned int inputs = GetConstInputParameters().GetSize();
  if (inputs < 2 || inputs > 4) {
    QZ_LOG_THROW(this,
                 "Expected at least 2 parameters for XmlAddElementNode: xml, string, string(optional), "
                 "string(optional), string(optional",
                 Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  for (unsigned int i = 2; i < inputs; ++i)
    InsureInputType(i, CpxTupleFieldTypes::StringFieldType(), Slot::kThirdInput, "string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlAddElementNode_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    ReadXml(evaluator, 0, forest);  // null: built from nothing
    const char* name = nullptr;
    if (!ReadString(evaluator, 1, name)) return output.Clear();
    const unsigned int inputs = GetConstInputParameters().GetSize();
    const char* uri = nullptr;
    const char* prefix = nullptr;
    if (inputs > 2) ReadString(evaluator, 2, uri);
    if (inputs > 3) ReadString(evaluator, 3, prefix);
    if (prefix != nullptr && uri == nullptr) {
      WarnPrefixWithoutUri(this, m_reports, prefix);
      prefix = nullptr;
    }
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    forest.AddTopElement(name, uri, prefix);
    StoreBuilt(output, forest, inPlace);
  });
}

// ---- XmlAddAttributeNode

void CpxExpressionOperator_XmlAddAttributeNode_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const unsigned int inputs = GetConstInputParameters().GetSize();
  if (inputs < 3 || inputs > 5) ThrowWrongInputCount();
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  for (unsigned int i = 2; i < inputs; ++i)
    InsureInputType(i, CpxTupleFieldTypes::StringFieldType(), Slot::kThirdInput, "string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlAddAttributeNode_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    if (!ReadOneTopNode(evaluator, output, forest, "XmlAddAttributeNode_Engine")) return;
    const char* name = nullptr;
    const char* value = nullptr;
    if (!ReadString(evaluator, 1, name) || !ReadString(evaluator, 2, value)) return output.Clear();
    const unsigned int inputs = GetConstInputParameters().GetSize();
    const char* uri = nullptr;
    const char* prefix = nullptr;
    if (inputs > 3) ReadString(evaluator, 3, uri);
    if (inputs > 4) ReadString(evaluator, 4, prefix);
    // The forest itself ignores a prefix without a URI.
    if (prefix != nullptr && uri == nullptr) WarnPrefixWithoutUri(this, m_reports, prefix);
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    // An attribute that cannot be added leaves the element as it was, and the
    // value is still written. What data causes on every row is reported here,
    // for the first rows only; the forest reports the rest.
    xmlNode* element = forest.GetTopElement(0);
    if (AttributeRefused(element, name, uri, prefix)) return StoreBuilt(output, forest, inPlace);
    try {
      RequireNodeText(this, value);
      forest.AddAttributeNode(element, name, value, uri, prefix);
    } catch (const std::exception&) {
    }
    StoreBuilt(output, forest, inPlace);
  });
}

bool CpxExpressionOperator_XmlAddAttributeNode_Engine::AttributeRefused(xmlNode* element, const char* name,
                                                                        const char* uri, const char* prefix) const {
  const char* colon = std::strchr(name, ':');
  if (colon != nullptr) {
    const std::string namePrefix(name, colon);
    if (xmlSearchNs(element->doc, element, BAD_CAST namePrefix.c_str()) != nullptr) return false;
    if (m_reports.Admit()) {
      QZ_LOG(this, "Unknown namespace {ns_prefix} for attribute {attr}.", Error) {
        log["ns_prefix"] = namePrefix;
        log["attr"] = colon;
      }
    }
    return true;
  }
  const bool withUri = uri != nullptr && *uri != '\0';
  if (withUri ? xmlHasNsProp(element, BAD_CAST name, BAD_CAST uri) == nullptr
              : xmlHasProp(element, BAD_CAST name) == nullptr) {
    return false;
  }
  if (!m_reports.Admit()) return true;
  if (withUri) {
    QZ_LOG(this,
           "Cannot create duplicate attribute nodes.\n"
           "attribute node name {NodeName} for namespace node {NsPrefix} for uri {NsUri}",
           Error) {
      log["NodeName"] = name;
      log["NsPrefix"] = prefix != nullptr ? prefix : "";
      log["NsUri"] = uri;
    }
  } else {
    QZ_LOG(this, "Cannot create duplicate attribute nodes.\nattribute node name {NodeName}", Error) {
      log["NodeName"] = name;
    }
  }
  return true;
}

// ---- XmlAddNamespaceNode

void CpxExpressionOperator_XmlAddNamespaceNode_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const unsigned int inputs = GetConstInputParameters().GetSize();
  if (inputs > 3) {
    QZ_LOG_THROW(this, "Expected 3 parameters XmlAddNamespaceNode: xml, ns-uri(string), ns-prefix(string)", Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  if (inputs > 1) InsureInputType(1, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "na-uri string");
  if (inputs > 2)
    InsureInputType(2, CpxTupleFieldTypes::StringFieldType(), Slot::kThirdInput, "ns-prefix string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxExpressionOperator_XmlAddNamespaceNode_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    if (!ReadOneTopNode(evaluator, output, forest, "XmlAddNamespaceNode")) return;
    const unsigned int inputs = GetConstInputParameters().GetSize();
    const char* uri = nullptr;
    const char* prefix = nullptr;
    if (inputs > 1) ReadString(evaluator, 1, uri);
    if (inputs > 2) ReadString(evaluator, 2, prefix);
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    // A prefix without a URI declares nothing; a declaration the element
    // already makes is refused by the forest.
    if (uri != nullptr || prefix == nullptr) forest.AddNamespaceNode(forest.GetTopElement(0), uri, prefix);
    StoreBuilt(output, forest, inPlace);
  });
}

// ---- XmlAddChildrenNodes

void CpxExpressionOperator_XmlAddChildrenNodes_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() < 3) {
    QZ_LOG_THROW(this, "Expected at least 3 parameters XmlAddChildrenNode: xml, bool, xml [, xml(optional), ...",
                 Error) {}
  }
  InsureTargetFlagValues();
}

void CpxExpressionOperator_XmlAddChildrenNodes_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    ReadXml(evaluator, 0, forest);  // null fails the test below, with the warning
    if (!forest.HasExactlyOneTopElement()) {
      output.Clear();
      return WarnNotOneTopNode("XmlAddChildrenNodes");
    }
    if (!IsDefined(evaluator, 1)) return output.Clear();
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    xmlNode* top = forest.GetTopElement(0);
    const unsigned int inputs = GetConstInputParameters().GetSize();
    for (unsigned int i = 2; i < inputs; ++i) {
      XmlDomForest added;
      if (ReadXml(evaluator, i, added)) forest.AddAsChildElements(top, added, true);
    }
    StoreBuilt(output, forest, inPlace);
  });
}

// ---- Child text, comment and processing instruction

void CpxExpressionOperator_XmlAddChildTextNode_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() < 2) {
    QZ_LOG_THROW(this, "Expected at least 2 parameters for XmlAddChildTextNode: xml, string, [string, ...]", Error) {}
  }
  InsureTargetStrings();
}

void CpxExpressionOperator_XmlAddChildTextNode_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    if (!ReadOneTopNode(evaluator, output, forest, "XmlAddChildTextNode")) return;
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    xmlNode* top = forest.GetTopElement(0);
    const unsigned int inputs = GetConstInputParameters().GetSize();
    for (unsigned int i = 1; i < inputs; ++i) {
      const char* text = nullptr;
      if (!ReadString(evaluator, i, text)) continue;
      RequireNodeText(this, text);
      forest.AddChildTextNode(top, text);
    }
    StoreBuilt(output, forest, inPlace);
  });
}

void CpxExpressionOperator_XmlAddChildCommentNode_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() < 2) {
    QZ_LOG_THROW(this, "Expected at least 2 parameters for XmlAddChildCommentNode: xml, string, [string, ...]",
                 Error) {}
  }
  InsureTargetStrings();
}

void CpxExpressionOperator_XmlAddChildCommentNode_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    if (!ReadOneTopNode(evaluator, output, forest, "XmlAddChildCommentNode")) return;
    const char* text = "";
    ReadString(evaluator, 1, text);
    RequireNodeText(this, text);
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    forest.AddChildCommentNode(forest.GetTopElement(0), text);
    StoreBuilt(output, forest, inPlace);
  });
}

void CpxExpressionOperator_XmlAddChildPINode_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() < 2) {
    QZ_LOG_THROW(this, "Expected at least 2 parameters XmlAddChildPINode: xml, string [, string(optional), ...",
                 Error) {}
  }
  InsureTargetStrings();
}

void CpxExpressionOperator_XmlAddChildPINode_Engine::Execute(Evaluator evaluator, unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  Guarded(output, [&] {
    XmlDomForest forest;
    if (!ReadOneTopNode(evaluator, output, forest, "XmlAddChildPINode")) return;
    const char* target = nullptr;
    if (!ReadString(evaluator, 1, target)) return output.Clear();
    const char* content = "";
    if (GetConstInputParameters().GetSize() > 2) ReadString(evaluator, 2, content);
    RequireNodeText(this, content);
    const bool inPlace = IsOutputField(evaluator, output);
    Separate(forest, inPlace);
    // With neither target nor content nothing is added: the output is the
    // target unchanged.
    if (*target != '\0' || *content != '\0') forest.AddChildPINode(forest.GetTopElement(0), target, content);
    StoreBuilt(output, forest, inPlace);
  });
}
