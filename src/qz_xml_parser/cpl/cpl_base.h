#ifndef QZ_XML_PARSER_CPL_CPL_BASE_H
#define QZ_XML_PARSER_CPL_CPL_BASE_H

// The base of every CPL document object: a counted XML object with a name
// under the CPL rule (common/cpl_name_traits.h), a comment written as an XML
// comment in front of its element (never read back), the file and line it was
// read from, and a weak link to the object that contains it (empty for a
// root, cleared when the container dies).
//
// The name is stored as given by the constructor and SetName; only reading
// applies the rule ("malformed name", value "name", thrown as
// qz::ExceptionType after the name is stored). A missing or empty "Name"
// fails in the reader ("can't read required attribute"); writing an empty
// name fails in the writer ("can't write required attribute").
//
// Copies take the name, comment, source position and the same parent (never a
// copy of it), and start with their own count. Objects are shared through Ptr
// and destroyed when the last one lets go. No lock: a document is read,
// changed and written by one thread at a time; counts and parent links may be
// taken and dropped from any thread.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/common/cpl_name_traits.h"
#include "qz_xml_parser/cpl/cpl_types.h"

namespace qz {

namespace cpl_detail {

// The "DefaultValue" attribute of inputs, outputs and parameters: absent, or a
// text (an empty one included).
struct CplDefaultValue {
  std::string m_value;
  bool m_present = false;

  void Set(const std::string& value) {
    m_value = value;
    m_present = true;
  }
  void Unset() {
    m_value.clear();
    m_present = false;
  }
  // Reading an element without the attribute drops the value held before.
  void Read(XmlReaderContext& context) {
    if (context.HasAttribute(Name())) {
      Set(context.ReadAttribute(Name(), std::string()));
    } else {
      Unset();
    }
  }
  void Write(XmlWriterContext& context) const {
    if (m_present) context.WriteAttribute(Name(), m_value);
  }
  static XmlQName Name() { return CplAttributeName("DefaultValue"); }
};

// An optional list of a document: read when its element comes next (the
// items get `parent`), written only when it holds an item.
template <class L, class P>
void ReadListIfPresent(XmlReaderContext& context, L& list, P* parent, const XmlQName& name) {
  if (context.IsStartElement(name)) list.XmlRead(context, parent, name);
}
template <class L>
void WriteListIfAny(XmlWriterContext& context, const L& list, const XmlQName& name) {
  if (list.GetSize() != 0) list.XmlWrite(context, name);
}

// The part a qualified name written as an attribute value lacks: "local
// name" (it would not read back), "namespace" (it would read back as a name
// of the default, CPL, namespace), or null when it has both.
inline const char* MissingQNamePart(const XmlQName& name) {
  if (name.GetLocalName().empty()) return "local name";
  if (name.GetNsUri().empty()) return "namespace";
  return nullptr;
}

}  // namespace cpl_detail

template <class Types>
class CplBase : public XmlNamedObject<CplBase<Types>, AliasTarget, XmlPtrObject, CplNameTraits,
                                      XmlSimpleObject<CplBase<Types>, AliasTarget, XmlPtrObject>> {
  using Named = XmlNamedObject<CplBase<Types>, AliasTarget, XmlPtrObject, CplNameTraits,
                               XmlSimpleObject<CplBase<Types>, AliasTarget, XmlPtrObject>>;

 public:
  using TypesBundle = Types;

  explicit CplBase(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Named(name, parent) {}
  // The parent by pointer (null: none); also takes an alias of a derived type.
  CplBase(const std::string& name, AliasTarget* parent) : Named(name, parent) {}
  CplBase(const CplBase&) = default;
  CplBase& operator=(const CplBase&) = default;

  // The empty name: CplBase names no element of its own.
  static XmlQName GetElementName() { return XmlQName(); }

 protected:
  ~CplBase() override = default;
};

}  // namespace qz

#endif
