#ifndef QZ_XML_PARSER_SZQL_SZQL_NAMES_H
#define QZ_XML_PARSER_SZQL_SZQL_NAMES_H

// What every class of the structured ZQL family (namespace qz::szql) shares:
// the names of its elements, the simple text children of its elements and the
// name tables of its enumerations.
//
// A structured ZQL document describes one ZQL module as data. Every element
// lies in the szql namespace and is written without a prefix (the namespace is
// the default one); attributes are in no namespace, xsi:type excepted.
//
// All functions here are thread-safe; the readers and writers throw what the
// contexts throw (logged at level Error, qz::ExceptionType).

#include <string>

#include "qz_system/qz_xml_lists.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz::szql {

// `localName` in the szql namespace (qz::GetSzqlNamespaceUri), empty prefix.
QZ_XML_PARSER_EXPORT XmlQName MakeSzqlQName(const char* localName);
// `localName` in no namespace: the name of an attribute.
QZ_XML_PARSER_EXPORT XmlQName MakeAttributeQName(const char* localName);

// ---- Text children: <name>text</name>.

// The required child `name` where the reader stands: its text (text and CDATA
// of the element and any element inside it) without leading and trailing
// blanks; the reader moves past it. Throws "expected start element is not
// found" when the reader stands elsewhere.
QZ_XML_PARSER_EXPORT std::string ReadTrimmedText(XmlReaderContext& context, const XmlQName& name);
// The same for an optional child: when the reader stands on `name`, its trimmed
// text goes to `target` and the result is true; otherwise nothing moves and
// `target` keeps its value.
QZ_XML_PARSER_EXPORT bool ReadOptionalTrimmedText(XmlReaderContext& context, const XmlQName& name, std::string& target);
// Every text the family writes must read back as written: a text that is not
// XML character data (not UTF-8, or holding a control character such as NUL)
// throws "text is not XML character data" with the values "element" (its
// local name) and "name" (the item's name, when given). The text itself is
// never logged: it may be a password.
QZ_XML_PARSER_EXPORT void EnsureXmlCharData(const XmlQName& element, const std::string& name, const std::string& text);

// Writes the child with `text` as its content (an empty text gives an empty
// element). For texts the reader trims: blanks at the ends are not kept.
// Refuses text EnsureXmlCharData refuses.
QZ_XML_PARSER_EXPORT void WriteTextChild(XmlWriterContext& context, const XmlQName& name, const std::string& text);
// The same, only when `text` is not empty.
QZ_XML_PARSER_EXPORT void WriteOptionalTextChild(XmlWriterContext& context, const XmlQName& name,
                                                 const std::string& text);
// The same as WriteTextChild, written so that the reader gives back `text` unchanged, a text of
// blanks alone included.
QZ_XML_PARSER_EXPORT void WriteExactTextChild(XmlWriterContext& context, const XmlQName& name, const std::string& text);

// ---- Failures shared by the family's kinds and owners.

// Throws "can't create object with given xsi type" (values "ns_uri",
// "local_name"): no kind is registered under `type`.
[[noreturn]] QZ_XML_PARSER_EXPORT void ThrowCantCreateOfType(const XmlQName& type);
// Throws "required object is missing" (values "name": the owner's name, when
// it has one; "element": the local name of the missing part's element): an
// owner cannot be written, or asked to change, without that part. `object` is
// the owner, for the log.
[[noreturn]] QZ_XML_PARSER_EXPORT void ThrowRequiredObjectMissing(const void* object, const std::string& name,
                                                                const XmlQName& element);

// The part `part` an owner cannot be written without; null throws
// ThrowRequiredObjectMissing naming T's element.
template <class T>
const T& RequiredPart(const Ptr<T>& part, const void* owner, const std::string& ownerName) {
  if (!part) ThrowRequiredObjectMissing(owner, ownerName, T::GetElementName());
  return *part;
}

// ---- Lists kept under an element of their own (a Parameters, a Columns...).

// Reads the list when the reader stands on its element `name`; otherwise the
// list keeps what it holds. Reading appends.
template <class List, class Owner>
void ReadOptionalList(XmlReaderContext& context, List& list, Owner* owner, const XmlQName& name) {
  if (context.IsStartElement(name)) list.XmlRead(context, owner, name);
}
// Writes the list under `name` only when it holds an item.
template <class List>
void WriteListIfAny(XmlWriterContext& context, const List& list, const XmlQName& name) {
  if (list.GetSize() != 0) list.XmlWrite(context, name);
}

// ---- Enumeration names. `names` holds the name of each value from 0 on.

// The value whose name equals `text`, ASCII letter case ignored (no trimming);
// 0 for any other text.
QZ_XML_PARSER_EXPORT unsigned int EnumFromName(const std::string& text, const char* const* names, unsigned int count);
// The name of `value`; `outside` for a value past the table.
QZ_XML_PARSER_EXPORT const char* NameFromEnum(unsigned int value, const char* const* names, unsigned int count,
                                              const char* outside);

}  // namespace qz::szql

// The lists of the family are compiled once, in the library: a header declares
// its lists with QZ_SZQL_NAMED_LIST(extern, T, Owner), its source file defines
// them with QZ_SZQL_NAMED_LIST(, T, Owner); both at global scope. NAMED is a
// named list of T under Owner (with its positional base), PTR a positional one,
// TYPED a named list whose items T's factory makes by xsi:type.
#define QZ_SZQL_PTR_LIST(prefix, T, Owner)                                    \
  prefix template class ::qz::XmlPtrObjectsList<T, Owner, ::qz::XmlPtrObject, \
                                                ::qz::XmlPtrObjectsList_Traits<T, Owner, ::qz::XmlPtrObject>>;
#define QZ_SZQL_NAMED_LIST(prefix, T, Owner)                                                                     \
  prefix template class ::qz::XmlPtrObjectsList<T, Owner, ::qz::XmlPtrObject,                                    \
                                                ::qz::XmlNamedObjectsList_Traits<T, Owner, ::qz::XmlPtrObject>>; \
  prefix template class ::qz::XmlNamedObjectsList<T, Owner, ::qz::XmlPtrObject>;
#define QZ_SZQL_TYPED_LIST(prefix, T, Owner)                                                                     \
  prefix template class ::qz::XmlPtrObjectsList<T, Owner, ::qz::XmlPtrObject,                                    \
                                                ::qz::XmlTypedObjectsList_Traits<T, Owner, ::qz::XmlPtrObject>>; \
  prefix template class ::qz::XmlNamedObjectsList<T, Owner, ::qz::XmlPtrObject,                                  \
                                                  ::qz::XmlTypedObjectsList_Traits<T, Owner, ::qz::XmlPtrObject>>; \
  prefix template class ::qz::XmlTypedObjectsList<T, Owner, ::qz::XmlPtrObject>;

#endif
