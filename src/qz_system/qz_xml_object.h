#ifndef QZ_SYSTEM_QZ_XML_OBJECT_H
#define QZ_SYSTEM_QZ_XML_OBJECT_H

// The one protocol by which every object with an XML form reads itself from a
// reader context and writes itself to a writer context: the class names its
// element and fills four hooks (attributes and content, reading and writing).
// Also the whole-document entry points (file, text, stream; file, stream,
// byte buffer, string), the reading of simple child elements in any order and
// of name-value lists.
//
// Reads and writes report through the contexts: failures are logged and thrown
// as qz::ExceptionType, and exceptions of the hooks pass through unchanged.
// An object is read or written by one thread at a time; each entry point makes
// its own context, so distinct objects may be handled on distinct threads.

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "qz_system/qz_memory.h"
#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

class QZ_SYSTEM_EXPORT XmlObject : public QZMemoryObject, public virtual MultyThreadObject {
 public:
  // From the object's start tag: checks it, reads attributes and content,
  // checks the end and moves to the next element start or end tag.
  virtual void XmlRead(XmlReaderContext& context);
  // Start tag, attributes, content, end tag. Does not call EnsureValid.
  virtual void XmlWrite(XmlWriterContext& context) const;
  // A class checks its invariants here and throws when they fail.
  virtual void EnsureValid() const {}
  virtual std::string GetSourceFileUri() const { return std::string(); }
  virtual unsigned long long GetSourceFileLine() const { return 0; }
  virtual XmlQName GetXmlElementName() const = 0;

 protected:
  XmlObject() = default;
  XmlObject(const XmlObject&) : MultyThreadObject(), QZMemoryObject() {}
  XmlObject& operator=(const XmlObject&) { return *this; }
  virtual ~XmlObject() = default;

  // The reader stands on the start tag. Default: nothing.
  virtual void DoReadAttributes(XmlReaderContext& context);
  // Must leave the reader on the object's own end (its end tag, or the start
  // tag of an empty element). Default: moves past the start tag, so an empty
  // element or one holding only text is accepted and a child element fails.
  virtual void DoReadContent(XmlReaderContext& context);
  virtual void DoWriteAttributes(XmlWriterContext& context) const;
  virtual void DoWriteContent(XmlWriterContext& context) const;

 public:
  // ---- Whole documents; each makes (and always releases) its own context.
  // Reading is strict (libxml2 warnings are logged) and requires the end of
  // the document after the root ("end-of-file is expected").
  void XmlReadFromFile(const std::string& fileName);
  // `uri` names the document in messages.
  void XmlReadFromBuffer(const std::string& text, const std::string& uri);
  void XmlReadFromStream(std::istream& stream, const std::string& uri);
  // No XML declaration is written: the text begins with the start tag.
  // Indentation is one blank per level.
  void XmlWriteToFile(const std::string& fileName, bool indent) const;
  void XmlWriteToStream(std::ostream& stream, unsigned int indent, const std::string& uri) const;
  void XmlWriteToStream(std::ostream& stream, bool indent, const std::string& uri) const;
  // Appends to the buffer (a NUL follows, not counted). `extended` sets the
  // writer option "TupleFormatExtended".
  void XmlWriteToBuffer(WritableRawBuffer<unsigned char, unsigned int>& buffer, unsigned int indent,
                        const std::string& uri, bool extended) const;
  std::string XmlWriteToBuffer(unsigned int indent, const std::string& uri, bool extended) const;
  std::string XmlWriteToBuffer(bool indent, const std::string& uri) const;

  // The standard messages of XML objects.
  static const char* const msg_cant_read;                       // "can't read from xmlReader"
  static const char* const msg_duplicate_object;                // "duplicate object"
  static const char* const msg_no_start_element;                // "expected start element is not found"
  static const char* const msg_malformed_name;                  // "malformed name"
  static const char* const msg_cant_create_obj_of_type;         // "can't create object with given xsi type"
  static const char* const msg_parent_not_set;                  // "parent object is not set"
  static const char* const msg_index_out_of_range;              // "index out of range"
  static const char* const msg_cant_find_named_object;          // "can't find named object"
  static const char* const msg_end_of_file_expected;            // "end-of-file is expected"
  static const char* const msg_expected_end_element_not_found;  // "expected end element is not found"
  static const char* const msg_cant_read_required_attribute;    // "can't read required attribute"
};

// An XmlObject shared through counted pointers (atomic count); deleted when
// the count reaches zero. The base of document classes.
class QZ_SYSTEM_EXPORT XmlPtrObject : public XmlObject, public virtual PtrTarget_MT {
 protected:
  XmlPtrObject() = default;
  XmlPtrObject(const XmlPtrObject& other) : MultyThreadObject(), PtrTarget_MT(), XmlObject(other) {}
  XmlPtrObject& operator=(const XmlPtrObject& other) {
    XmlObject::operator=(other);
    return *this;
  }
  virtual ~XmlPtrObject() = default;
};

// One expected simple child element: whether it must appear, whether it was
// read, and the string that receives its content (not owned; may be null).
struct QZ_SYSTEM_EXPORT XmlElementItem {
  XmlElementItem() = default;
  XmlElementItem(bool required, std::string* target) : m_required(required), m_target(target) {}

  bool m_required = false;
  bool m_found = false;
  std::string* m_target = nullptr;
};

using XmlElementItems = std::map<XmlQName, XmlElementItem>;

// Reads a run of simple child elements that may come in any order, filling
// the caller's items; what it finds wrong (unknown, duplicate or missing
// elements) it logs at level Error and goes on. Lives for one call.
class QZ_SYSTEM_EXPORT LoadXmlElementsInRandomOrder {
 public:
  LoadXmlElementsInRandomOrder(XmlReaderContext& context, XmlElementItems& items)
      : m_context(context), m_items(items) {}

  // Stops on the element named `stopName` (start or end tag) or on an end tag
  // or empty element that is not an item. Throws only what the reader throws.
  void LoadXmlElements(const XmlQName& stopName);

 private:
  XmlReaderContext& m_context;
  XmlElementItems& m_items;
};

// ---- Name-value lists: one entry element per map entry, the key in a
// required attribute and the value as the element's text,
//
//   <Option Name="Trace">on</Option>
//
// Templates over the map's key order: a byte-wise map keeps "Trace" and
// "trace" apart, a LessIgnoreCase map makes them one key.

// Reads entry elements while the reader stands on the start of one named
// `entryName`: its text, then its key (`keyName`, required: a missing or
// empty key throws "can't read required attribute"), then its end; the value
// of a key the map already holds (by its order) is replaced, the key's first
// spelling stays. Stops on the first other node. Entries read before a
// failure stay. Throws what the reader throws; otherwise returns false.
template <class Less>
bool XmlReadValueMap(std::map<std::string, ValueType, Less>& map, XmlReaderContext& context,
                     const XmlQName& entryName, const XmlQName& keyName) {
  while (context.IsStartElement(entryName)) {
    const std::string text = context.ReadElementContent();
    map[context.ReadRequiredAttribute(keyName)].SetValue(text);
    context.EnsureEndElement(entryName);
    context.FindNextElement();
  }
  return false;
}

// Writes one entry element per entry, in the map's order; an empty value
// gives an empty element, and a value of XML blanks alone is marked
// xml:space="preserve" so that it reads back. An empty key throws "can't
// write required attribute" (entries before it are written). The caller
// checks that keys and values hold only characters XML can carry: the writer
// passes control characters through, and the reader refuses them.
template <class Less>
void XmlWriteValueMap(const std::map<std::string, ValueType, Less>& map, XmlWriterContext& context,
                      const XmlQName& entryName, const XmlQName& keyName) {
  for (const auto& [key, value] : map) {
    context.WriteStartElement(entryName);
    context.WriteRequiredAttribute(keyName, key);
    const std::string& text = value.GetString();
    if (!text.empty() && text.find_first_not_of(" \t\n\r") == std::string::npos) {
      // "xml" is bound in every document: the writer passes the name through.
      context.WriteAttribute(XmlQName("xml:space", std::string(), std::string()), "preserve");
    }
    context.WriteEndElement(text);
  }
}

}  // namespace qz

#endif
