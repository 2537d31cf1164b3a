#include "qz_system/qz_xml_dom.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_setup.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

namespace {

const char* Text(const char* text) { return text ? text : ""; }

// Empty URIs and prefixes mean none: libxml2 would otherwise declare
// xmlns:p="" or write "xmlns:=".
const xmlChar* NonEmpty(const char* text) { return text && *text ? BAD_CAST text : nullptr; }

// A name such as "http://host/x" or "ftp://host/x": libxml2 would fetch or
// send it over the network. "file://" names a local file.
bool NamesNetworkResource(const char* name) {
  if (name == nullptr) return false;
  const char* p = name;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
         *p == '-' || *p == '.') {
    ++p;
  }
  if (std::strncmp(p, "://", 3) != 0) return false;
  return !(p - name == 4 && xmlStrncasecmp(BAD_CAST name, BAD_CAST "file", 4) == 0);
}

// ---- Parser guards. Entity references are substituted and the internal
// subset's defaults and IDs are used, but nothing outside the text is read:
// the external subset is skipped, external parameter entities are unknown and
// external general entities are never fetched (their references stay empty).

void SkipExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

xmlParserInputPtr ResolveNothing(void*, const xmlChar*, const xmlChar*) { return nullptr; }

xmlEntityPtr GetEntityWithoutFetching(void* userData, const xmlChar* name) {
  // libxml2 fetches an external entity here while substituting or validating.
  xmlParserCtxtPtr context = static_cast<xmlParserCtxtPtr>(userData);
  const int replaceEntities = context->replaceEntities;
  const int validate = context->validate;
  context->replaceEntities = 0;
  context->validate = 0;
  xmlEntityPtr entity = xmlSAX2GetEntity(userData, name);
  context->replaceEntities = replaceEntities;
  context->validate = validate;
  return entity;
}

xmlEntityPtr GetInternalParameterEntity(void* userData, const xmlChar* name) {
  xmlEntityPtr entity = xmlSAX2GetParameterEntity(userData, name);
  return entity != nullptr && entity->etype == XML_EXTERNAL_PARAMETER_ENTITY ? nullptr : entity;
}

struct ParserContextFree {
  void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
using ParserContextHolder = std::unique_ptr<xmlParserCtxt, ParserContextFree>;

// ---- XSLT holders, freed in reverse order of declaration: the transform
// context before the security policy and the stylesheet.
struct StylesheetFree {
  void operator()(xsltStylesheetPtr style) const { xsltFreeStylesheet(style); }
};
struct SecurityPrefsFree {
  void operator()(xsltSecurityPrefsPtr prefs) const { xsltFreeSecurityPrefs(prefs); }
};
struct TransformContextFree {
  void operator()(xsltTransformContextPtr context) const { xsltFreeTransformContext(context); }
};

// libxslt's lines, except where a report scope decides what is written.
void XsltErrorHandler(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void XsltErrorHandler(void* context, const char* format, ...) {
  if (XmlDomReportScope::IsActive()) return;
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  XmlErrorHandler(context, "%s", line);
}

// libxslt reports through its own global error function, which prints to
// stderr unless set: route it into the log as libxml2's messages are.
void RouteXsltErrorsToLog() {
  static std::once_flag once;
  std::call_once(once, [] { xsltSetGenericErrorFunc(nullptr, XsltErrorHandler); });
}

thread_local XmlDomReportScope* t_report_scope = nullptr;

// Nothing outside the transformation: no file read or written, no folder
// made, no network.
std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> NewClosedSecurityPrefs() {
  std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> prefs(xsltNewSecurityPrefs());
  if (!prefs) {
    QZ_LOG_THROW(nullptr, "Can not apply stylesheet", Error) {}
  }
  for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                    XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
    if (xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid) != 0) {
      QZ_LOG_THROW(nullptr, "Can not apply stylesheet", Error) {}
    }
  }
  return prefs;
}

// xsl:strip-space makes libxslt remove blank text from the source document
// itself.
bool StripsSpaces(xsltStylesheetPtr style) {
  for (xsltStylesheetPtr s = style; s != nullptr; s = xsltNextImport(s)) {
    if (s->stripSpaces != nullptr || s->stripAll != 0) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and ownership

XmlDomForest::XmlDomForest(const char* text, int length) { Read(text, length); }

XmlDomForest::XmlDomForest(const std::string& fileName) { Read(fileName); }

XmlDomForest::XmlDomForest(xmlDoc* document, OwnershipMode mode) { Set(document, mode); }

XmlDomForest::~XmlDomForest() { DestroyDoc(); }

void XmlDomForest::DestroyDoc() {
  xmlDoc* document = m_document;
  const bool owner = m_owner;
  m_document = nullptr;
  m_owner = true;
  if (document != nullptr && owner) xmlFreeDoc(document);
}

void XmlDomForest::Set(xmlDoc* document, OwnershipMode mode) {
  if (document != nullptr && document == m_document && m_owner) {
    // Dropping first would free the very document that is to be held.
    switch (mode) {
      case Adopt:
        return;
      case Attach:
        m_owner = false;
        return;
      case Duplicate:
        break;
      default:
        DestroyDoc();
        return;
    }
    xmlDoc* copy = xmlCopyDoc(document, 1);
    DestroyDoc();
    if (copy == nullptr) {
      QZ_LOG_THROW(this, "Can not duplicate XML DOM tree", Error) {}
    }
    m_document = copy;
    return;
  }

  DestroyDoc();
  switch (mode) {
    case Attach:
      m_document = document;
      m_owner = false;
      break;
    case Adopt:
      m_document = document;
      m_owner = true;
      break;
    case Duplicate:
      if (document != nullptr) {
        xmlDoc* copy = xmlCopyDoc(document, 1);
        if (copy == nullptr) {
          QZ_LOG_THROW(this, "Can not duplicate XML DOM tree", Error) {}
        }
        m_document = copy;
      }
      break;
  }
}

xmlDoc* XmlDomForest::Release(bool& wasOwner) {
  xmlDoc* document = m_document;
  wasOwner = m_owner;
  m_document = nullptr;
  m_owner = true;
  return document;
}

void XmlDomForest::EnsureDoc() {
  if (m_document != nullptr) return;
  m_document = xmlNewDoc(nullptr);
  m_owner = true;
  if (m_document == nullptr) {
    QZ_LOG_THROW(this, "Can not create XML DOM tree", Error) {}
  }
}

// ---------------------------------------------------------------------------
// Report scopes

XmlDomReportScope::XmlDomReportScope(std::function<bool()> admit)
    : m_admit(std::move(admit)), m_outer(t_report_scope) {
  t_report_scope = this;
}

XmlDomReportScope::~XmlDomReportScope() { t_report_scope = m_outer; }

bool XmlDomReportScope::Admit() { return t_report_scope == nullptr || t_report_scope->m_admit(); }

bool XmlDomReportScope::IsActive() { return t_report_scope != nullptr; }

// ---------------------------------------------------------------------------
// Top nodes

bool XmlDomForest::HasExactlyOneTopElement() const {
  return m_document != nullptr && m_document->children != nullptr && m_document->children->next == nullptr;
}

unsigned XmlDomForest::GetTopElementsCount() const {
  unsigned count = 0;
  if (m_document != nullptr) {
    for (xmlNode* node = m_document->children; node != nullptr; node = node->next) ++count;
  }
  return count;
}

xmlNode* XmlDomForest::GetTopElement(unsigned position) const {
  unsigned index = 0;
  if (m_document != nullptr) {
    for (xmlNode* node = m_document->children; node != nullptr; node = node->next, ++index) {
      if (index == position) return node;
    }
  }
  if (!XmlDomReportScope::Admit()) throw ExceptionType();
  QZ_LOG_THROW(this, "Can not find tree at position {Pos} (number of trees {Num}).", Error) {
    log["Pos"] = position;
    log["Num"] = index;
  }
  QZ_UNREACHABLE();
}

void XmlDomForest::DelTopElement(unsigned position) {
  xmlNode* node = GetTopElement(position);
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

xmlNode* XmlDomForest::AddTopElement(const char* name, const char* namespaceUri, const char* prefix) {
  EnsureDoc();
  return AddChildElementNode(reinterpret_cast<xmlNode*>(m_document), name, namespaceUri, prefix);
}

void XmlDomForest::AddAsTopElements(XmlDomForest& source, bool copyOnly) {
  if (source.IsEmpty()) return;
  if (!copyOnly && IsEmpty() && source.m_owner && &source != this) {
    bool wasOwner = false;
    xmlDoc* document = source.Release(wasOwner);
    Set(document, Adopt);
    return;
  }
  EnsureDoc();
  AddAsChildElements(reinterpret_cast<xmlNode*>(m_document), source, copyOnly);
}

void XmlDomForest::AddAsChildElements(xmlNode* parent, XmlDomForest& source, bool /*copyOnly*/) {
  if (source.IsEmpty()) return;
  xmlDoc* document = parent != nullptr ? parent->doc : nullptr;
  const bool parentIsDocument =
      parent != nullptr && (parent->type == XML_DOCUMENT_NODE || parent->type == XML_HTML_DOCUMENT_NODE);

  // The copies are chained here and appended at once, so a failure leaves the
  // parent as it was and copying a forest into itself stops at its old end.
  // libxml2's list copy would link a document's existing type declaration a
  // second time (losing the nodes after it), so document types are copied here:
  // one per document, at its top.
  xmlNode* first = nullptr;
  xmlNode* last = nullptr;
  xmlDtd* documentType = nullptr;
  const auto freeCopies = [&first] {
    while (first != nullptr) {
      xmlNode* next = first->next;
      first->next = first->prev = nullptr;
      xmlFreeNode(first);
      first = next;
    }
  };
  for (xmlNode* node = source.m_document->children; node != nullptr; node = node->next) {
    xmlNode* copy = nullptr;
    if (node->type == XML_DTD_NODE) {
      if (!parentIsDocument || document == nullptr || document->intSubset != nullptr || documentType != nullptr) {
        continue;
      }
      documentType = xmlCopyDtd(reinterpret_cast<xmlDtd*>(node));
      if (documentType != nullptr) documentType->doc = document;
      copy = reinterpret_cast<xmlNode*>(documentType);
    } else {
      copy = xmlDocCopyNode(node, document, 1);
    }
    if (copy == nullptr) {
      freeCopies();
      QZ_LOG_THROW(this, "Can not duplicate nodes list", Error) {}
    }
    if (last == nullptr) {
      first = copy;
    } else {
      last->next = copy;
      copy->prev = last;
    }
    last = copy;
  }
  if (first == nullptr) return;
  if (parent == nullptr || xmlAddChildList(parent, first) == nullptr) {
    freeCopies();
    QZ_LOG_THROW(this, "Can not add element nodes list", Error) {}
  }
  if (documentType != nullptr) document->intSubset = documentType;
}

// ---------------------------------------------------------------------------
// Node construction

xmlNode* XmlDomForest::AddChildElementNode(xmlNode* parent, const char* name, const char* namespaceUri,
                                           const char* prefix) {
  xmlDoc* document = parent != nullptr ? parent->doc : nullptr;
  xmlNode* element = xmlNewDocNode(document, nullptr, BAD_CAST name, nullptr);
  if (element == nullptr) {
    QZ_LOG_THROW(this, "Can not create element node {NodeName}.", Error) { log["NodeName"] = Text(name); }
  }
  if (const xmlChar* uri = NonEmpty(namespaceUri)) {
    const xmlChar* nsPrefix = NonEmpty(prefix);
    xmlNs* ns = parent != nullptr ? xmlSearchNs(document, parent, nsPrefix) : nullptr;
    if (ns == nullptr || !xmlStrEqual(ns->href, uri)) {
      ns = xmlNewNs(element, uri, nsPrefix);
      if (ns == nullptr) {
        xmlFreeNode(element);
        QZ_LOG_THROW(this, "Can not create namespace node {NsPrefix} for uri {NsUri} in element node {NodeName}.",
                     Error) {
          log["NsPrefix"] = Text(prefix);
          log["NsUri"] = namespaceUri;
          log["NodeName"] = Text(name);
        }
      }
    }
    xmlSetNs(element, ns);
  }
  if (parent == nullptr || xmlAddChild(parent, element) == nullptr) {
    xmlFreeNode(element);
    QZ_LOG_THROW(this, "Can not add element node {NodeName}.", Error) { log["NodeName"] = Text(name); }
  }
  return element;
}

xmlNode* XmlDomForest::AddChildTextNode(xmlNode* parent, const char* text) {
  xmlNode* node = xmlNewDocText(parent != nullptr ? parent->doc : nullptr, BAD_CAST text);
  if (node == nullptr) {
    QZ_LOG_THROW(this, "Can not create text node.", Error) {}
  }
  // Merged into a text node before it, the new node is freed and that one
  // comes back.
  xmlNode* added = parent != nullptr ? xmlAddChild(parent, node) : nullptr;
  if (added == nullptr) {
    xmlFreeNode(node);
    QZ_LOG_THROW(this, "Can not add text node.", Error) {}
  }
  return added;
}

xmlNode* XmlDomForest::AddChildCommentNode(xmlNode* parent, const char* text) {
  xmlNode* node = xmlNewDocComment(parent != nullptr ? parent->doc : nullptr, BAD_CAST text);
  if (node == nullptr) {
    QZ_LOG_THROW(this, "Can not create comment node.", Error) {}
  }
  xmlNode* added = parent != nullptr ? xmlAddChild(parent, node) : nullptr;
  if (added == nullptr) {
    xmlFreeNode(node);
    QZ_LOG_THROW(this, "Can not add comment node.", Error) {}
  }
  return added;
}

xmlNode* XmlDomForest::AddChildPINode(xmlNode* parent, const char* target, const char* content) {
  xmlNode* node = xmlNewDocPI(parent != nullptr ? parent->doc : nullptr, BAD_CAST target, BAD_CAST content);
  if (node == nullptr) {
    QZ_LOG_THROW(this, "Can not create PI node.", Error) {}
  }
  xmlNode* added = parent != nullptr ? xmlAddChild(parent, node) : nullptr;
  if (added == nullptr) {
    xmlFreeNode(node);
    QZ_LOG_THROW(this, "Can not add PI node.", Error) {}
  }
  return added;
}

xmlNode* XmlDomForest::AddAttributeNode(xmlNode* element, const char* name, const char* value,
                                        const char* namespaceUri, const char* prefix) {
  xmlDoc* document = element != nullptr ? element->doc : nullptr;
  xmlAttr* attribute = nullptr;
  if (const char* colon = name != nullptr ? std::strchr(name, ':') : nullptr) {
    const std::string namePrefix(name, colon);
    xmlNs* ns = element != nullptr ? xmlSearchNs(document, element, BAD_CAST namePrefix.c_str()) : nullptr;
    if (ns == nullptr) {
      QZ_LOG_THROW(this, "Unknown namespace {ns_prefix} for attribute {attr}.", Error) {
        log["ns_prefix"] = namePrefix;
        log["attr"] = colon;
      }
    }
    attribute = xmlSetNsProp(element, ns, BAD_CAST(colon + 1), BAD_CAST value);
  } else if (const xmlChar* uri = NonEmpty(namespaceUri)) {
    const xmlChar* nsPrefix = NonEmpty(prefix);
    // Checked before anything is declared, so a refused attribute leaves the
    // element unchanged.
    if (element != nullptr && xmlHasNsProp(element, BAD_CAST name, uri) != nullptr) {
      QZ_LOG_THROW(this,
                   "Cannot create duplicate attribute nodes.\n"
                   "attribute node name {NodeName} for namespace node {NsPrefix} for uri {NsUri}",
                   Error) {
        log["NodeName"] = Text(name);
        log["NsPrefix"] = Text(prefix);
        log["NsUri"] = namespaceUri;
      }
    }
    xmlNs* ns = element != nullptr ? xmlSearchNs(document, element, nsPrefix) : nullptr;
    if (ns == nullptr || !xmlStrEqual(ns->href, uri)) {
      ns = element != nullptr ? xmlNewNs(element, uri, nsPrefix) : nullptr;
      if (ns == nullptr) {
        QZ_LOG_THROW(this, "Can not create namespace node {NsPrefix} for uri {NsUri} in element node {NodeName}.",
                     Error) {
          log["NsPrefix"] = Text(prefix);
          log["NsUri"] = namespaceUri;
          log["NodeName"] = Text(name);
        }
      }
    }
    attribute = xmlSetNsProp(element, ns, BAD_CAST name, BAD_CAST value);
  } else {
    if (element != nullptr && xmlHasProp(element, BAD_CAST name) != nullptr) {
      QZ_LOG_THROW(this, "Cannot create duplicate attribute nodes.\nattribute node name {NodeName}", Error) {
        log["NodeName"] = Text(name);
      }
    }
    attribute = xmlSetProp(element, BAD_CAST name, BAD_CAST value);
  }
  if (attribute == nullptr) {
    QZ_LOG_THROW(this, "Can not create attribute node {NodeName}.", Error) { log["NodeName"] = Text(name); }
  }
  return reinterpret_cast<xmlNode*>(attribute);
}

xmlNode* XmlDomForest::AddNamespaceNode(xmlNode* element, const char* uri, const char* prefix) {
  xmlNs* ns = element != nullptr ? xmlNewNs(element, BAD_CAST uri, NonEmpty(prefix)) : nullptr;
  if (ns == nullptr) {
    QZ_LOG_THROW(this, "Can not create namespace node {NsPrefix} for uri {NsUri}.", Error) {
      log["NsPrefix"] = Text(prefix);
      log["NsUri"] = Text(uri);
    }
  }
  return reinterpret_cast<xmlNode*>(ns);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

ParserContextHolder MemoryParserContext(const void* reporter, const char* text, int length) {
  ParserContextHolder context(xmlCreateMemoryParserCtxt(text, length));
  if (!context) {
    QZ_LOG_THROW(reporter, "Can not create memory parser context", Error) {}
  }
  return context;
}

}  // namespace

void XmlDomForest::Read(const char* text, int length) {
  if (text == nullptr || *text == '\0' || length <= 0) {
    Clear();
    return;
  }
  Read(MemoryParserContext(this, text, length).get());
}

bool XmlDomForest::TryRead(const char* text, int length) {
  if (text == nullptr || *text == '\0' || length <= 0) {
    Clear();
    return true;
  }
  ParserContextHolder context = MemoryParserContext(this, text, length);
  XmlStructuredErrorScope quiet(XmlIgnoreError);
  return Parse(context.get());
}

void XmlDomForest::ReadTopNodes(const char* text, int length) {
  if (TryRead(text, length)) return;
  // The wrapper declares nothing, so the nodes keep what their text binds.
  const std::string wrapped = "<top>" + std::string(text, static_cast<size_t>(length)) + "</top>";
  XmlDomForest parsed;
  parsed.Read(wrapped.data(), static_cast<int>(wrapped.size()));
  xmlDoc* document = parsed.m_document;
  xmlNode* wrapper = xmlDocGetRootElement(document);
  xmlUnlinkNode(wrapper);
  for (xmlNode* node = wrapper->children; node != nullptr;) {
    xmlNode* next = node->next;
    xmlUnlinkNode(node);
    if (xmlAddChild(reinterpret_cast<xmlNode*>(document), node) == nullptr) xmlFreeNode(node);
    node = next;
  }
  xmlFreeNode(wrapper);
  bool owner = false;
  Set(parsed.Release(owner), Adopt);
}

void XmlDomForest::Read(const std::string& fileName) {
  ParserContextHolder context;
  if (!NamesNetworkResource(fileName.c_str())) {
    xmlResetLastError();
    context.reset(xmlCreateFileParserCtxt(fileName.c_str()));
  }
  if (!context) {
    QZ_LOG_THROW(this, "Can not create file parser context for file {Filename}", Error) {
      log["Filename"] = fileName;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  Read(context.get());
}

void XmlDomForest::Read(xmlParserCtxt* context) {
  if (!Parse(context)) {
    QZ_LOG_THROW(this, "Can not parse XML", Error) { AddXmlErrorValues(log, &context->lastError); }
  }
}

bool XmlDomForest::Parse(xmlParserCtxt* context) {
  if (context->sax == nullptr) return false;
  context->replaceEntities = 1;
  context->loadsubset = XML_DETECT_IDS | XML_COMPLETE_ATTRS;
  // Node names are the nodes' own strings, not a dictionary's, so nodes copy
  // freely between documents.
  context->options |= XML_PARSE_NODICT | XML_PARSE_NONET | kXmlParseBigLines;
  context->dictNames = 0;
  // The context's handler block is its own copy.
  context->sax->externalSubset = SkipExternalSubset;
  context->sax->resolveEntity = ResolveNothing;
  context->sax->getEntity = GetEntityWithoutFetching;
  context->sax->getParameterEntity = GetInternalParameterEntity;

  int result = -1;
  {
    XmlNoExternalLoadScope noExternalLoads;
    // An error of an earlier document must not be taken for this one's.
    xmlResetLastError();
    result = xmlParseDocument(context);
  }
  xmlDoc* document = context->myDoc;
  context->myDoc = nullptr;
  if (result < 0 || !context->wellFormed || document == nullptr) {
    if (document != nullptr) xmlFreeDoc(document);
    return false;
  }
  Set(document, Adopt);
  return true;
}

// ---------------------------------------------------------------------------
// Writing

void XmlDomForest::Write(xmlOutputBuffer* output) const {
  if (m_document == nullptr) return;
  for (xmlNode* node = m_document->children; node != nullptr; node = node->next) {
    xmlNodeDumpOutput(output, m_document, node, 0, 0, nullptr);
  }
}

void XmlDomForest::WriteAndClose(xmlOutputBuffer* output) const {
  xmlResetLastError();
  Write(output);
  // A sink whose callback failed marks the buffer; closing does not report it.
  const bool failed = output->error != 0;
  const bool closeFailed = xmlOutputBufferClose(output) < 0;
  if (failed || closeFailed) {
    QZ_LOG_THROW(this, "Can not write XML DOM tree", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

void XmlDomForest::Write(std::string& text) const { WriteAndClose(XmlWriterContext::CreateXmlOutputBuffer(text)); }

void XmlDomForest::Write(std::ostream& stream) const {
  WriteAndClose(XmlWriterContext::CreateXmlOutputBuffer(stream));
}

void XmlDomForest::Write(WritableRawBuffer<unsigned char, unsigned>& buffer) const {
  WriteAndClose(XmlWriterContext::CreateXmlOutputBuffer(buffer));
}

void XmlDomForest::Write(PtrView<NetBuffer> buffer) const {
  WriteAndClose(XmlWriterContext::CreateXmlOutputBuffer(buffer));
}

void XmlDomForest::Write(const char* fileName) const {
  xmlOutputBuffer* output = nullptr;
  if (fileName != nullptr && !NamesNetworkResource(fileName)) {
    xmlResetLastError();
    output = xmlOutputBufferCreateFilename(fileName, nullptr, 0);
  }
  if (output == nullptr) {
    QZ_LOG_THROW(this, "Can not write output file {Filename}", Error) {
      log["Filename"] = Text(fileName);
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  Write(output);
  const bool failed = output->error != 0;
  const bool closeFailed = xmlOutputBufferClose(output) < 0;
  if (failed || closeFailed) {
    QZ_LOG_THROW(this, "Can not write output file {Filename}", Error) {
      log["Filename"] = fileName;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
}

uint64_t XmlDomForest::GetWriteSize() const {
  uint64_t size = 0;
  WriteAndClose(XmlWriterContext::CreateXmlOutputBufferForSize(size));
  return size;
}

unsigned XmlDomForest::Hash() const {
  unsigned int hash = 0;
  WriteAndClose(XmlWriterContext::CreateXmlOutputBufferForHash(hash));
  return hash;
}

// ---------------------------------------------------------------------------
// XSLT

void XmlDomForest::AddAsTopElementsFromXslt(const XmlDomForest& input, const XmlDomForest& stylesheet) {
  if (input.m_document == nullptr || stylesheet.m_document == nullptr) return;
  RouteXsltErrorsToLog();
  // Nothing the stylesheet names (xsl:import, xsl:include, document()) is
  // loaded while it compiles or runs.
  XmlNoExternalLoadScope noExternalLoads;
  // Under a report scope the libraries' own lines are not written either.
  const XmlStructuredErrorScope libraryLines =
      XmlDomReportScope::IsActive() ? XmlStructuredErrorScope(XmlIgnoreError) : XmlStructuredErrorScope();

  // Compiling takes the document over, so it gets a copy. A stylesheet that
  // does not compile leaves the copy with its forest.
  XmlDomForest styleDocument(stylesheet.m_document, Duplicate);
  std::unique_ptr<xsltStylesheet, StylesheetFree> style(xsltParseStylesheetDoc(styleDocument.m_document));
  if (style) {
    bool wasOwner = false;
    styleDocument.Release(wasOwner);
  }
  if (style && (style->errors != 0 || style->warnings != 0)) {
    if (!XmlDomReportScope::Admit()) throw ExceptionType();
    QZ_LOG_THROW(this, "Invalid stylesheet. Errors:{err}, Warnings:{warn}", Error) {
      log["err"] = style->errors;
      log["warn"] = style->warnings;
    }
  }
  if (!style) {
    if (!XmlDomReportScope::Admit()) throw ExceptionType();
    QZ_LOG_THROW(this, "Can not apply stylesheet", Error) {}
  }

  // The input is const: a stylesheet that strips blanks works on a copy.
  XmlDomForest strippedInput;
  xmlDoc* source = input.m_document;
  if (StripsSpaces(style.get())) {
    strippedInput.Set(input.m_document, Duplicate);
    source = strippedInput.m_document;
  }

  std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> security = NewClosedSecurityPrefs();
  std::unique_ptr<xsltTransformContext, TransformContextFree> transform(xsltNewTransformContext(style.get(), source));
  if (!transform || xsltSetCtxtSecurityPrefs(security.get(), transform.get()) != 0) {
    QZ_LOG_THROW(this, "Can not apply stylesheet", Error) {}
  }
  XmlDomForest result(xsltApplyStylesheetUser(style.get(), source, nullptr, nullptr, nullptr, transform.get()), Adopt);
  if (result.m_document == nullptr) {
    if (!XmlDomReportScope::Admit()) throw ExceptionType();
    QZ_LOG_THROW(this, "Can not apply stylesheet", Error) {}
  }
  if (result.IsEmpty()) return;
  if (IsEmpty()) {
    bool wasOwner = false;
    Set(result.Release(wasOwner), Adopt);
  } else {
    EnsureDoc();
    AddAsChildElements(reinterpret_cast<xmlNode*>(m_document), result, true);
  }
}

}  // namespace qz
