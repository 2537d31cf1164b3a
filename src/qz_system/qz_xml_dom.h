#ifndef QZ_SYSTEM_QZ_XML_DOM_H
#define QZ_SYSTEM_QZ_XML_DOM_H

// An XML value as a DOM forest: the ordered children of one libxml2 document
// node (elements, text, comments, processing instructions, a document type),
// which need not form one well-formed document. Callers pass and receive
// libxml2 pointers and may work on the document directly.
//
// The forest owns its document (frees it once when it lets it go) or only uses
// a document that its caller owns and keeps alive. Nodes handed out belong to
// the document. Every failure is logged at level Error and thrown as
// qz::ExceptionType; a node that failed to be attached is freed first.
//
// Hostile input: parsing loads no external DTD, external entity or anything
// from the network (references to external entities stay unexpanded), entity
// expansion is bounded by libxml2, and file names that name a network resource
// ("http://...") are refused. XSLT runs with a policy that forbids reading and
// writing files, creating folders and network access (document(), xsl:import,
// xsl:include and xsl:document fail).
//
// No locks: one thread uses a forest at a time; distinct forests may be used on
// distinct threads.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_status.h"

namespace qz {

// The reports a forest call writes because of its data: more than one node
// for a first string (Error between top nodes, Warning within one), a
// stylesheet that does not compile ("Invalid stylesheet...", "Can not apply
// stylesheet") or apply, and "Can not find tree at position...". While a scope
// lives on a thread, each such report of that thread is written only when
// `admit` returns true (it is asked once per report); the call fails or goes on
// exactly as it would otherwise, and a failure not written is still thrown as
// qz::ExceptionType. libxml2's and libxslt's own lines for a transformation are
// not written while a scope lives.
// Other failures are always written. Scopes nest (the innermost asks); a scope
// belongs to the thread that made it.
class QZ_SYSTEM_EXPORT XmlDomReportScope {
 public:
  explicit XmlDomReportScope(std::function<bool()> admit);
  XmlDomReportScope(const XmlDomReportScope&) = delete;
  XmlDomReportScope& operator=(const XmlDomReportScope&) = delete;
  ~XmlDomReportScope();

  // Whether one data-caused report is to be written: true without a scope.
  static bool Admit();
  // Whether a scope lives on this thread.
  static bool IsActive();

 private:
  std::function<bool()> m_admit;
  XmlDomReportScope* m_outer;
};

class XPathWalker_AddAsTopElementsFromXPath;
class XPathWalker_InsertElementsFromXPath;
class XPathWalker_UpdateElementsFromXPath;
class XPathWalker_DeleteElementsFromXPath;
class XPathWalker_XPathForOneMatch;
class XPathWalker_XPathForFirstString;
class XPathWalker_SelectElementsForListener;

class QZ_SYSTEM_EXPORT XmlDomForest {
 public:
  // How Set and the matching constructor hold a given document.
  enum OwnershipMode {
    Attach = 0,     // uses it, never frees it; the caller keeps it alive
    Adopt = 1,      // takes it over and frees it
    Duplicate = 2,  // owns a deep copy; the given document stays the caller's
  };

  // Receives the result of one XPath pass (owned by the loop). Returns true to
  // go on with the next top node. Lives on the stack of one call.
  class XPathWalker {
   public:
    virtual bool Walk(xmlNode* start, xmlXPathObject* result, const char* xpath, Ptr<XmlLogStatusBlock> status) = 0;

   protected:
    ~XPathWalker() = default;
  };

  // Called for every selected element; false ends the selection.
  class XPathListener {
   public:
    virtual bool OnSelectedElement(xmlNode* start, xmlNode* element) = 0;

   protected:
    ~XPathListener() = default;
  };

  XmlDomForest() = default;
  // Read(text, length) / Read(fileName) / Set(document, mode) on a new forest.
  XmlDomForest(const char* text, int length);
  explicit XmlDomForest(const std::string& fileName);
  XmlDomForest(xmlDoc* document, OwnershipMode mode);
  XmlDomForest(const XmlDomForest&) = delete;
  XmlDomForest& operator=(const XmlDomForest&) = delete;
  // Frees an owned document.
  virtual ~XmlDomForest();

  // ---- Ownership.
  // Drops the current document (freed when owned), then holds `document` as
  // `mode` says. Duplicate of null, or an unknown mode, leaves the forest
  // empty; a failed copy throws "Can not duplicate XML DOM tree" (forest
  // empty). Given the document the forest already owns: Duplicate copies it
  // before dropping it, Adopt keeps it, Attach hands its ownership back to the
  // caller without freeing it.
  void Set(xmlDoc* document, OwnershipMode mode);
  // The document or null; the forest keeps it.
  xmlDoc* Get() const { return m_document; }
  bool IsDocOwner() const { return m_owner; }
  // Hands the document (or null) to the caller, who frees it when `wasOwner`
  // comes back true; the forest is left empty.
  xmlDoc* Release(bool& wasOwner);
  // Drops the document (freed when owned); the forest is empty.
  void Clear() { DestroyDoc(); }

  // ---- Top nodes (the document node's children, of any kind).
  bool IsEmpty() const { return m_document == nullptr || m_document->children == nullptr; }
  bool HasExactlyOneTopElement() const;
  unsigned GetTopElementsCount() const;
  // Never null; a position past the end throws "Can not find tree at position
  // {Pos} (number of trees {Num})."
  xmlNode* GetTopElement(unsigned position) const;
  // Unlinks and frees the top node at the position (errors as GetTopElement).
  void DelTopElement(unsigned position);
  // A new element (see AddChildElementNode) after the last top node.
  xmlNode* AddTopElement(const char* name, const char* namespaceUri, const char* prefix);
  // Appends the source's top nodes after this forest's. When copyOnly is false,
  // this forest is empty and the source owns its document, the document moves
  // (the source is left empty); otherwise they are copied.
  void AddAsTopElements(XmlDomForest& source, bool copyOnly);
  // Appends copies of the source's top nodes as the parent's last children.
  // `copyOnly` changes nothing. A document type is copied only as the first
  // one of a document (never into an element, never as a second one).
  // Throws "Can not duplicate nodes list" / "Can not add element nodes list".
  void AddAsChildElements(xmlNode* parent, XmlDomForest& source, bool copyOnly);

  // ---- Node construction. `parent` is an element of this forest's document
  // or its document node; the new node is appended as its last child and
  // belongs to the document. An empty namespace URI or prefix is none.
  // The element is put in the namespace, reusing a binding of the prefix in
  // scope at the parent or declaring one on the element.
  xmlNode* AddChildElementNode(xmlNode* parent, const char* name, const char* namespaceUri, const char* prefix);
  // A text added after a text child is merged into it: the node returned is
  // the live node that holds the text.
  xmlNode* AddChildTextNode(xmlNode* parent, const char* text);
  xmlNode* AddChildCommentNode(xmlNode* parent, const char* text);
  xmlNode* AddChildPINode(xmlNode* parent, const char* target, const char* content);
  // "p:x" sets x in the namespace bound to p in scope (replacing an existing
  // value; an unbound p throws "Unknown namespace..."). Otherwise the
  // attribute goes in the namespace URI (declaring the prefix when needed) or
  // in none; an existing attribute of that name throws "Cannot create
  // duplicate attribute nodes.". Returns the attribute (an xmlAttr).
  xmlNode* AddAttributeNode(xmlNode* element, const char* name, const char* value, const char* namespaceUri,
                            const char* prefix);
  // Declares the prefix (empty: the default namespace) on the element; returns
  // the xmlNs. A prefix already declared there throws.
  xmlNode* AddNamespaceNode(xmlNode* element, const char* uri, const char* prefix);

  // ---- Reading one well-formed document; on success it replaces the content,
  // on failure ("Can not parse XML") the forest is as it was. A null or empty
  // text or a length <= 0 empties the forest.
  void Read(const char* text, int length);
  // Read(text, length) that logs nothing when the text does not parse: false
  // then, the forest as it was (for callers that bound their own reports). A
  // parser context that cannot be made still logs and throws.
  bool TryRead(const char* text, int length);
  // Reads what Write writes: one document, or else a sequence of top nodes
  // (several elements, say), read as the content of one element. Failures
  // as Read.
  void ReadTopNodes(const char* text, int length);
  // Local files only ("file://" URIs included).
  void Read(const std::string& fileName);

  // ---- Writing every top node, in order, without declaration, separator or
  // line break (UTF-8). An empty forest writes nothing. A sink that fails
  // throws "Can not write XML DOM tree".
  void Write(std::string& text) const;  // appends
  void Write(std::ostream& stream) const;
  void Write(WritableRawBuffer<unsigned char, unsigned>& buffer) const;  // appends
  void Write(PtrView<NetBuffer> buffer) const;                           // appends
  // Local files only; throws "Can not write output file {Filename}".
  void Write(const char* fileName) const;
  // The byte count and the additive hash of what Write produces.
  uint64_t GetWriteSize() const;
  unsigned Hash() const;

  // ---- XSLT. Transforms the input's document with the stylesheet's and
  // appends the result's top nodes (taking the result document over when this
  // forest is empty). Neither input nor stylesheet changes. Nothing happens
  // when either has no document. A stylesheet with errors or warnings throws
  // "Invalid stylesheet. Errors:{err}, Warnings:{warn}" or, when it does not
  // compile, "Can not apply stylesheet", as does a failed transformation.
  void AddAsTopElementsFromXslt(const XmlDomForest& input, const XmlDomForest& stylesheet);

  // ---- XPath 1.0 over the forest: one pass per top node, with that node as
  // the context node and its namespace binding (and the ones declared after it
  // on the same element) registered. With several top nodes each pass acts
  // only on the nodes under its own top node. An expression that does not
  // compile or evaluate does nothing (no throw). Non-element nodes where
  // elements are needed get the status block's warning and are skipped.
  //
  // Appends copies of the selected nodes of the source as top nodes.
  void AddAsTopElementsFromXPath(const XmlDomForest& source, const char* xpath, Ptr<XmlLogStatusBlock> status,
                                 bool elementsOnly);
  // The same with one pass from the given nodes of the source's document.
  void AddAsTopElementsFromXPathWithStartNode(const XmlDomForest& source, const char* xpath, xmlNode* start,
                                              xmlNode* contextNode, Ptr<XmlLogStatusBlock> status,
                                              bool elementsOnly);
  // Inserts a copy of the source's first top node at every selected element:
  // location "first"/"last" child or "before"/"after" sibling. Another location
  // logs a warning and inserts nothing.
  void InsertElementsFromXPath(const XmlDomForest& source, const char* xpath, const std::string& location,
                               Ptr<XmlLogStatusBlock> status);
  // Replaces every selected element by a copy of the source's first top node.
  void UpdateElementsFromXPath(const XmlDomForest& source, const char* xpath, Ptr<XmlLogStatusBlock> status);
  // Deletes every selected element with its subtree.
  void DeleteElementsFromXPath(const char* xpath, Ptr<XmlLogStatusBlock> status);
  // Whether the expression selects at least one node (a number or string
  // result selects nothing).
  bool ExecuteXPathForOneMatch(const char* xpath, Ptr<XmlLogStatusBlock> status);
  bool ExecuteXPathForOneMatchWithStartNode(const char* xpath, xmlNode* start, xmlNode* contextNode,
                                            Ptr<XmlLogStatusBlock> status);
  // The one string value of the expression, or null; the caller frees it with
  // xmlFree. A second value is logged and dropped.
  unsigned char* ExecuteXPathForFirstString(const char* xpath, Ptr<XmlLogStatusBlock> status);
  unsigned char* ExecuteXPathForFirstStringWithStartNode(const char* xpath, xmlNode* start, xmlNode* contextNode,
                                                         Ptr<XmlLogStatusBlock> status);
  // Calls the listener for every selected element until it answers false.
  void SelectElementsFromXPath(const char* xpath, XPathListener& listener, Ptr<XmlLogStatusBlock> status);

 private:
  friend class XPathWalker_AddAsTopElementsFromXPath;
  friend class XPathWalker_InsertElementsFromXPath;
  friend class XPathWalker_UpdateElementsFromXPath;
  friend class XPathWalker_DeleteElementsFromXPath;
  friend class XPathWalker_XPathForOneMatch;
  friend class XPathWalker_XPathForFirstString;
  friend class XPathWalker_SelectElementsForListener;

  void DestroyDoc();
  // Gives a forest without a document a new, empty, owned one.
  void EnsureDoc();
  // Parses one document from the context (which stays the caller's).
  void Read(xmlParserCtxt* context);
  // Read(context) without the report: false when the text does not parse.
  bool Parse(xmlParserCtxt* context);
  void Write(xmlOutputBuffer* output) const;
  // Write, then close the buffer; throws when the sink failed.
  void WriteAndClose(xmlOutputBuffer* output) const;

  // One pass per top node / one pass from the given nodes; the walker is
  // never called for a forest without top nodes.
  void ExecuteXPath(XPathWalker& walker, const char* xpath, Ptr<XmlLogStatusBlock> status) const;
  void ExecuteXPathWithStartNode(XPathWalker& walker, const char* xpath, xmlNode* start, xmlNode* contextNode,
                                 Ptr<XmlLogStatusBlock> status) const;
  bool ProcessXPathInternal(XPathWalker& walker, const char* xpath, xmlXPathContext* context, xmlNode* start,
                            xmlNode* contextNode, Ptr<XmlLogStatusBlock> status) const;

  xmlDoc* m_document = nullptr;
  bool m_owner = true;
};

}  // namespace qz

#endif
