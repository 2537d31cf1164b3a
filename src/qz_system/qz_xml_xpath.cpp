// XPath operations of the DOM forest: one evaluation loop, one walker per
// operation.

#include "qz_system/qz_xml_dom.h"

#include <libxml/xpathInternals.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"

namespace qz {

namespace {

constexpr size_t kNumberTextSize = 100;

struct XPathContextFree {
  void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};

bool IsDocumentNode(const xmlNode* node) {
  return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// The node set of a result, or null when the result holds none.
xmlNodeSet* NodesOf(xmlXPathObject* result) {
  return result != nullptr && result->type == XPATH_NODESET ? result->nodesetval : nullptr;
}

// With several top nodes an absolute path finds nodes under every top node in
// every pass; each pass keeps those under its own start node. A namespace
// node of a result has no parent link (its `next` points at its element).
bool BelongsToPass(const xmlNode* start, const xmlNode* node) {
  if (node == nullptr) return false;
  const xmlDoc* document = start->doc;
  if (document != nullptr && document->children != nullptr && document->children->next == nullptr) return true;
  if (node->type == XML_NAMESPACE_DECL) return false;
  for (const xmlNode* n = node; n != nullptr; n = n->parent) {
    if (n == start) return true;
    if (IsDocumentNode(n)) return false;
  }
  return false;
}

// Calls `visit` for each element node of `nodes` that belongs to this pass and
// reports every other kind of node selected; stops when `visit` returns false.
template <class Visit>
bool ForEachElementOfPass(xmlNode* start, xmlNodeSet* nodes, const char* xpath, const Ptr<XmlLogStatusBlock>& status,
                          Visit visit) {
  for (int i = 0; i < nodes->nodeNr; ++i) {
    xmlNode* node = nodes->nodeTab[i];
    if (!BelongsToPass(start, node)) continue;
    if (node->type != XML_ELEMENT_NODE) {
      XmlLogStatusBlock::DetectedNonElementNodeWarning(xpath, node, status);
      continue;
    }
    if (!visit(node)) return false;
  }
  return true;
}

// Frees elements taken out of the tree by a walk. libxml2 reads the type of
// every node-set entry when it frees a result, and nodes inside a freed
// subtree may be entries too: the entries are cleared (namespace copies
// freed) before any node goes.
class DetachedNodes {
 public:
  explicit DetachedNodes(xmlNodeSet* nodes) : m_nodes(nodes) {}
  DetachedNodes(const DetachedNodes&) = delete;
  DetachedNodes& operator=(const DetachedNodes&) = delete;
  ~DetachedNodes() {
    if (m_detached.empty()) return;
    for (int i = 0; i < m_nodes->nodeNr; ++i) {
      xmlNode* node = m_nodes->nodeTab[i];
      if (node != nullptr && node->type == XML_NAMESPACE_DECL) {
        xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(node));
      }
      m_nodes->nodeTab[i] = nullptr;
    }
    for (xmlNode* node : m_detached) xmlFreeNode(node);
  }

  void Add(xmlNode* node) { m_detached.push_back(node); }

 private:
  xmlNodeSet* m_nodes;
  std::vector<xmlNode*> m_detached;
};

void ThrowCanNotDuplicateNode() {
  QZ_LOG_THROW(nullptr, "Can not duplicate node", Error) {}
}

// A fresh copy of the source's first top node for `document`; throws when
// there is none or it cannot be copied (a document type cannot).
xmlNode* CopyFirstTopNode(const xmlDoc* source, xmlDoc* document) {
  xmlNode* first = source != nullptr ? source->children : nullptr;
  xmlNode* copy = first != nullptr ? xmlDocCopyNode(first, document, 1) : nullptr;
  if (copy == nullptr) ThrowCanNotDuplicateNode();
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Walkers

class XPathWalker_AddAsTopElementsFromXPath : public XmlDomForest::XPathWalker {
 public:
  XPathWalker_AddAsTopElementsFromXPath(bool elementsOnly, XmlDomForest* target)
      : m_elements_only(elementsOnly), m_target(target) {}

  bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock> status) override {
    xmlNodeSet* nodes = NodesOf(result);
    if (nodes == nullptr) return true;
    for (int i = 0; i < nodes->nodeNr; ++i) {
      xmlNode* node = nodes->nodeTab[i];
      if (!BelongsToPass(start, node)) continue;
      if (m_elements_only && node->type != XML_ELEMENT_NODE) {
        XmlLogStatusBlock::DetectedNonElementNodeWarning(xpath, node, status);
        continue;
      }
      Append(node);
    }
    return true;
  }

 private:
  void Append(xmlNode* node) {
    m_target->EnsureDoc();
    xmlNode* top = reinterpret_cast<xmlNode*>(m_target->m_document);
    if (IsDocumentNode(node)) {
      // A document inside a document would write a second XML declaration:
      // the whole document's top nodes are copied instead.
      XmlDomForest whole(reinterpret_cast<xmlDoc*>(node), XmlDomForest::Attach);
      m_target->AddAsChildElements(top, whole, true);
      return;
    }
    // Namespace nodes cannot be top nodes (and libxml2 cannot copy the ones
    // of a result safely).
    if (node->type != XML_NAMESPACE_DECL) {
      xmlNode* copy = xmlDocCopyNode(node, m_target->m_document, 1);
      if (copy == nullptr) ThrowCanNotDuplicateNode();
      if (xmlAddChild(top, copy) != nullptr) return;
      xmlFreeNode(copy);
    }
    QZ_LOG_THROW(m_target, "Can not add element nodes list", Error) {}
  }

  bool m_elements_only;
  XmlDomForest* m_target;
};

class XPathWalker_InsertElementsFromXPath : public XmlDomForest::XPathWalker {
 public:
  XPathWalker_InsertElementsFromXPath(XmlDomForest* target, const XmlDomForest* source, const std::string* location)
      : m_target(target), m_source(source), m_location(location) {}

  bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock> status) override {
    xmlNodeSet* nodes = NodesOf(result);
    if (nodes == nullptr) return true;
    enum { First, Last, Before, After } where;
    if (*m_location == "first") {
      where = First;
    } else if (*m_location == "last") {
      where = Last;
    } else if (*m_location == "before") {
      where = Before;
    } else if (*m_location == "after") {
      where = After;
    } else {
      QZ_LOG(m_target, "Invalid location, \"{loc}\" in XmlInsertXml()", Warning) { log["loc"] = *m_location; }
      return true;
    }
    return ForEachElementOfPass(start, nodes, xpath, status, [&](xmlNode* node) {
      xmlNode* copy = CopyFirstTopNode(m_source->m_document, node->doc);
      switch (where) {
        case First:
          if (node->children != nullptr) {
            if (xmlAddPrevSibling(node->children, copy) == nullptr) Fail(copy, PrevSibling);
          } else if (xmlAddChild(node, copy) == nullptr) {
            Fail(copy, Child);
          }
          break;
        case Last:
          if (xmlAddChild(node, copy) == nullptr) Fail(copy, Child);
          break;
        case Before:
          if (xmlAddPrevSibling(node, copy) == nullptr) Fail(copy, PrevSibling);
          break;
        case After:
          if (xmlAddNextSibling(node, copy) == nullptr) Fail(copy, NextSibling);
          break;
      }
      return true;
    });
  }

 private:
  enum Failure { PrevSibling, NextSibling, Child };

  [[noreturn]] void Fail(xmlNode* copy, Failure failure) {
    xmlFreeNode(copy);
    if (failure == PrevSibling) {
      QZ_LOG_THROW(m_target, "Can not insert prev sibling node", Error) {}
    } else if (failure == NextSibling) {
      QZ_LOG_THROW(m_target, "Can not insert next sibling node", Error) {}
    } else {
      QZ_LOG_THROW(m_target, "Can not add child node", Error) {}
    }
    QZ_UNREACHABLE();
  }

  XmlDomForest* m_target;
  const XmlDomForest* m_source;
  const std::string* m_location;
};

class XPathWalker_UpdateElementsFromXPath : public XmlDomForest::XPathWalker {
 public:
  XPathWalker_UpdateElementsFromXPath(const XmlDomForest* source, XmlDomForest* target)
      : m_source(source), m_target(target) {}

  bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock> status) override {
    xmlNodeSet* nodes = NodesOf(result);
    if (nodes == nullptr) return true;
    DetachedNodes replaced(nodes);
    return ForEachElementOfPass(start, nodes, xpath, status, [&](xmlNode* node) {
      xmlNode* copy = CopyFirstTopNode(m_source->m_document, node->doc);
      if (xmlReplaceNode(node, copy) == nullptr) {
        xmlFreeNode(copy);
        QZ_LOG_THROW(m_target, "Can not replace node", Error) {}
      }
      replaced.Add(node);
      return true;
    });
  }

 private:
  const XmlDomForest* m_source;
  XmlDomForest* m_target;
};

class XPathWalker_DeleteElementsFromXPath : public XmlDomForest::XPathWalker {
 public:
  explicit XPathWalker_DeleteElementsFromXPath(XmlDomForest* target) : m_target(target) {}

  bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock> status) override {
    xmlNodeSet* nodes = NodesOf(result);
    if (nodes == nullptr) return true;
    DetachedNodes unlinked(nodes);
    return ForEachElementOfPass(start, nodes, xpath, status, [&](xmlNode* node) {
      xmlUnlinkNode(node);
      unlinked.Add(node);
      return true;
    });
  }

 private:
  XmlDomForest* m_target;
};

class XPathWalker_XPathForOneMatch : public XmlDomForest::XPathWalker {
 public:
  explicit XPathWalker_XPathForOneMatch(const XmlDomForest* forest) : m_forest(forest) {}

  bool Walk(xmlNode* start, xmlXPathObject* result, const char*, Ptr<XmlLogStatusBlock>) override {
    xmlNodeSet* nodes = NodesOf(result);
    if (nodes == nullptr) return true;
    for (int i = 0; i < nodes->nodeNr; ++i) {
      if (BelongsToPass(start, nodes->nodeTab[i])) {
        m_found = true;
        return false;
      }
    }
    return true;
  }

  bool IsFound() const { return m_found; }

 private:
  const XmlDomForest* m_forest;
  bool m_found = false;
};

class XPathWalker_XPathForFirstString : public XmlDomForest::XPathWalker {
 public:
  explicit XPathWalker_XPathForFirstString(const XmlDomForest* forest) : m_forest(forest) {}
  XPathWalker_XPathForFirstString(const XPathWalker_XPathForFirstString&) = delete;
  XPathWalker_XPathForFirstString& operator=(const XPathWalker_XPathForFirstString&) = delete;
  ~XPathWalker_XPathForFirstString() {
    if (m_value != nullptr) xmlFree(m_value);
  }

  bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock>) override {
    xmlChar* value = ExtractValue(start, result, xpath);
    if (value == nullptr) return true;
    if (m_value == nullptr) {
      m_value = value;
      return true;
    }
    xmlFree(value);
    if (XmlDomReportScope::Admit()) {
      QZ_LOG(m_forest, "More than one node was returned for XPath expression '{XPathExpr}'", Error) {
        log["XPathExpr"] = xpath;
      }
    }
    return false;
  }

  // The caller frees it with xmlFree.
  xmlChar* TakeValue() { return std::exchange(m_value, nullptr); }

 private:
  static xmlChar* ExtractValue(xmlNode* start, xmlXPathObject* result, const char* xpath);
  static xmlChar* ExtractValue(xmlNode* start, xmlNodeSet* nodes, const char* xpath);
  static xmlChar* NodeValue(xmlNode* node);

  const XmlDomForest* m_forest;
  xmlChar* m_value = nullptr;
};

xmlChar* XPathWalker_XPathForFirstString::ExtractValue(xmlNode* start, xmlXPathObject* result, const char* xpath) {
  switch (result->type) {
    case XPATH_NODESET:
      return result->nodesetval != nullptr ? ExtractValue(start, result->nodesetval, xpath) : nullptr;
    case XPATH_BOOLEAN:
      return xmlStrdup(BAD_CAST(result->boolval ? "true" : "false"));
    case XPATH_NUMBER: {
      const double number = result->floatval;
      if (std::isinf(number) || std::isnan(number)) return nullptr;
      char* text = static_cast<char*>(xmlMalloc(kNumberTextSize));
      if (text == nullptr) {
        QZ_LOG_THROW(nullptr, QZ_GENERIC_CAN_NOT_ALLOCATE_MEMORY, Error) { log["Size"] = kNumberTextSize; }
      }
      // printf's "%g" in the "C" locale, whatever locale the program chose.
      const auto converted = std::to_chars(text, text + kNumberTextSize - 1, number, std::chars_format::general, 6);
      *converted.ptr = '\0';
      return BAD_CAST text;
    }
    case XPATH_STRING:
      return std::exchange(result->stringval, nullptr);
    default:
      return nullptr;
  }
}

xmlChar* XPathWalker_XPathForFirstString::ExtractValue(xmlNode* start, xmlNodeSet* nodes, const char* xpath) {
  xmlChar* first = nullptr;
  for (int i = 0; i < nodes->nodeNr; ++i) {
    xmlNode* node = nodes->nodeTab[i];
    if (!BelongsToPass(start, node)) continue;
    xmlChar* value = NodeValue(node);
    if (value == nullptr) continue;
    if (first == nullptr) {
      first = value;
      continue;
    }
    xmlFree(value);
    if (XmlDomReportScope::Admit()) {
      QZ_LOG(nullptr, "More than one node was returned for XPath expression '{XPathExpr}'", Warning) {
        log["XPathExpr"] = xpath;
      }
    }
    break;
  }
  return first;
}

// An element's own text (its text, CDATA and entity-reference children, not
// the text inside child elements); an attribute's value; the content of text,
// comments and processing instructions; null for everything else.
xmlChar* XPathWalker_XPathForFirstString::NodeValue(xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return xmlNodeListGetString(node->doc, node->children, 1);
    case XML_ATTRIBUTE_NODE: {
      const xmlNode* element = node->parent;
      return xmlNodeListGetString(element != nullptr ? element->doc : node->doc, node->children, 1);
    }
    case XML_TEXT_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return node->content != nullptr ? xmlStrdup(node->content) : nullptr;
    default:
      return nullptr;
  }
}

class XPathWalker_SelectElementsForListener : public XmlDomForest::XPathWalker {
 public:
  XPathWalker_SelectElementsForListener(const XmlDomForest* forest, XmlDomForest::XPathListener* listener)
      : m_forest(forest), m_listener(listener) {}

  bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock> status) override {
    xmlNodeSet* nodes = NodesOf(result);
    if (nodes == nullptr) return true;
    return ForEachElementOfPass(start, nodes, xpath, status, [&](xmlNode* node) {
      return m_listener->OnSelectedElement(start, node);
    });
  }

 private:
  const XmlDomForest* m_forest;
  XmlDomForest::XPathListener* m_listener;
};

// ---------------------------------------------------------------------------
// The evaluation loop

void XmlDomForest::ExecuteXPath(XPathWalker& walker, const char* xpath, Ptr<XmlLogStatusBlock> status) const {
  if (IsEmpty()) return;
  std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(m_document));
  if (!context) {
    QZ_LOG_THROW(this, "Can not create XPath context", Error) {}
  }
  // The next top node is taken before the pass, which may unlink, replace or
  // free its own.
  for (xmlNode* top = m_document->children; top != nullptr;) {
    xmlNode* next = top->next;
    if (!ProcessXPathInternal(walker, xpath, context.get(), top, top, status)) break;
    top = next;
  }
}

void XmlDomForest::ExecuteXPathWithStartNode(XPathWalker& walker, const char* xpath, xmlNode* start,
                                             xmlNode* contextNode, Ptr<XmlLogStatusBlock> status) const {
  if (IsEmpty() || start == nullptr || contextNode == nullptr) return;
  std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(m_document));
  if (!context) {
    QZ_LOG_THROW(this, "Can not create XPath context", Error) {}
  }
  ProcessXPathInternal(walker, xpath, context.get(), start, contextNode, status);
}

bool XmlDomForest::ProcessXPathInternal(XPathWalker& walker, const char* xpath, xmlXPathContext* context,
                                        xmlNode* start, xmlNode* contextNode, Ptr<XmlLogStatusBlock> status) const {
  xmlXPathRegisteredNsCleanup(context);
  // Every declaration made on the start element, then the element's own
  // binding (which may come from an ancestor in the start-node form). XPath 1.0
  // cannot name a default namespace, and libxml2 refuses to register the empty
  // prefix: such a binding is left out.
  if (start->type == XML_ELEMENT_NODE) {
    const auto bind = [&](const xmlNs* ns) {
      if (ns->prefix == nullptr || ns->prefix[0] == '\0') return;
      if (xmlXPathRegisterNs(context, ns->prefix, ns->href) != 0) {
        QZ_LOG_THROW(this, "Can not register namespace in xpath context", Error) {}
      }
    };
    for (const xmlNs* ns = start->nsDef; ns != nullptr; ns = ns->next) bind(ns);
    if (start->ns != nullptr) bind(start->ns);
  }
  context->node = contextNode;
  context->here = contextNode;
  if (xpath == nullptr) return true;

  // No result: the expression did not compile or evaluate (libxml2 logged it).
  std::unique_ptr<xmlXPathObject, XPathObjectFree> result(xmlXPathEvalExpression(BAD_CAST xpath, context));
  if (!result) return true;
  try {
    return walker.Walk(start, result.get(), xpath, status);
  } catch (...) {
    QZ_LOG(this, "XPath expression detected warning condition with xpath \"{xpath}\"", Warning) {
      log["xpath"] = xpath;
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// Operations

void XmlDomForest::AddAsTopElementsFromXPath(const XmlDomForest& source, const char* xpath,
                                             Ptr<XmlLogStatusBlock> status, bool elementsOnly) {
  if (&source == this) {
    // Copies appended to the forest being searched would be searched again.
    XmlDomForest selected;
    selected.AddAsTopElementsFromXPath(source, xpath, status, elementsOnly);
    AddAsTopElements(selected, false);
    return;
  }
  XPathWalker_AddAsTopElementsFromXPath walker(elementsOnly, this);
  source.ExecuteXPath(walker, xpath, status);
}

void XmlDomForest::AddAsTopElementsFromXPathWithStartNode(const XmlDomForest& source, const char* xpath,
                                                          xmlNode* start, xmlNode* contextNode,
                                                          Ptr<XmlLogStatusBlock> status, bool elementsOnly) {
  XPathWalker_AddAsTopElementsFromXPath walker(elementsOnly, this);
  source.ExecuteXPathWithStartNode(walker, xpath, start, contextNode, status);
}

void XmlDomForest::InsertElementsFromXPath(const XmlDomForest& source, const char* xpath,
                                           const std::string& location, Ptr<XmlLogStatusBlock> status) {
  XPathWalker_InsertElementsFromXPath walker(this, &source, &location);
  ExecuteXPath(walker, xpath, status);
}

void XmlDomForest::UpdateElementsFromXPath(const XmlDomForest& source, const char* xpath,
                                           Ptr<XmlLogStatusBlock> status) {
  XPathWalker_UpdateElementsFromXPath walker(&source, this);
  ExecuteXPath(walker, xpath, status);
}

void XmlDomForest::DeleteElementsFromXPath(const char* xpath, Ptr<XmlLogStatusBlock> status) {
  XPathWalker_DeleteElementsFromXPath walker(this);
  ExecuteXPath(walker, xpath, status);
}

bool XmlDomForest::ExecuteXPathForOneMatch(const char* xpath, Ptr<XmlLogStatusBlock> status) {
  XPathWalker_XPathForOneMatch walker(this);
  ExecuteXPath(walker, xpath, status);
  return walker.IsFound();
}

bool XmlDomForest::ExecuteXPathForOneMatchWithStartNode(const char* xpath, xmlNode* start, xmlNode* contextNode,
                                                        Ptr<XmlLogStatusBlock> status) {
  XPathWalker_XPathForOneMatch walker(this);
  ExecuteXPathWithStartNode(walker, xpath, start, contextNode, status);
  return walker.IsFound();
}

unsigned char* XmlDomForest::ExecuteXPathForFirstString(const char* xpath, Ptr<XmlLogStatusBlock> status) {
  XPathWalker_XPathForFirstString walker(this);
  ExecuteXPath(walker, xpath, status);
  return walker.TakeValue();
}

unsigned char* XmlDomForest::ExecuteXPathForFirstStringWithStartNode(const char* xpath, xmlNode* start,
                                                                     xmlNode* contextNode,
                                                                     Ptr<XmlLogStatusBlock> status) {
  XPathWalker_XPathForFirstString walker(this);
  ExecuteXPathWithStartNode(walker, xpath, start, contextNode, status);
  return walker.TakeValue();
}

void XmlDomForest::SelectElementsFromXPath(const char* xpath, XPathListener& listener,
                                           Ptr<XmlLogStatusBlock> status) {
  XPathWalker_SelectElementsForListener walker(this, &listener);
  ExecuteXPath(walker, xpath, status);
}

}  // namespace qz
