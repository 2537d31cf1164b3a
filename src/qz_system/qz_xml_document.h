#ifndef QZ_SYSTEM_QZ_XML_DOCUMENT_H
#define QZ_SYSTEM_QZ_XML_DOCUMENT_H

// The generic layers between the XML object protocol and a document class:
//
//   XmlSimpleObject<T, Parent, Base>                  parent link, comment, source position
//   XmlNamedObject<T, Parent, Base, NameTraits, ...>  + a name kept in one attribute, checked by the traits
//   XmlTypedObject<T, Parent, Base, NameTraits, ...>  + the xsi:type written after the name
//
// T is the document class deriving from the layer; it provides a static
// GetElementName() (its XmlQName) and may declare its own static
// GetNameAttribute(), which then replaces the traits' attribute. A typed class
// also provides a static CreateFromFactory(name, parent, xsiType) giving Ptr<T>;
// the typed lists (qz_xml_lists.h) read the type and call it.
//
// Objects are counted (Base is XmlPtrObject or derives from it), allocated
// through the shared allocator and held by Ptr<T>. The parent link never owns;
// destroying the parent empties it. Failures are logged at level Error and
// thrown as qz::ExceptionType; reader and writer failures pass through. An
// object is read, written and changed by one thread at a time; only its count
// is atomic. Parent links are not locked either: do not re-parent an object
// while another thread links to or destroys the same parent.

#include <string>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_object.h"

namespace qz {

// ---- Name traits: the attribute that carries a name, the rule of a valid
// name and the order in which the named lists keep names (two names that the
// order cannot tell apart are the same name).

// "Name"; empty, or an XML 1.0 Name; names compared without regard to case.
struct QZ_SYSTEM_EXPORT XsdNameTraits {
  static std::string GetNameAttribute() { return "Name"; }
  static bool IsNameValid(const std::string& name);
  static bool NameLess(const std::string& a, const std::string& b) { return CaseInsensitiveLess(a, b); }
};

// "Name"; any non-empty text; names compared without regard to case.
struct QZ_SYSTEM_EXPORT XmlCisNameTraits {
  static std::string GetNameAttribute() { return "Name"; }
  static bool IsNameValid(const std::string& name) { return !name.empty(); }
  static bool NameLess(const std::string& a, const std::string& b) { return CaseInsensitiveLess(a, b); }
};

// "Name"; any non-empty text; names compared byte for byte ("a" and "A" are
// two names).
struct QZ_SYSTEM_EXPORT XmlStringNameTraits {
  static std::string GetNameAttribute() { return "Name"; }
  static bool IsNameValid(const std::string& name) { return !name.empty(); }
  static bool NameLess(const std::string& a, const std::string& b) { return a < b; }
};

// ---- The simple layer

template <class T, class Parent, class Base = XmlPtrObject>
class XmlSimpleObject : public Base, public virtual AliasTarget {
 public:
  using ParentType = Parent;

  explicit XmlSimpleObject(const Alias<Parent>& parent = Alias<Parent>()) : m_parent(parent) {}
  // The same from the parent itself (null for none), without a temporary alias.
  explicit XmlSimpleObject(Parent* parent) : m_parent(parent) {}
  // Copies the parent link (a new alias of the same parent), the comment and
  // the source position; the copy has no aliases of its own yet.
  XmlSimpleObject(const XmlSimpleObject& other)
      : MultyThreadObject(),
        PtrTarget_MT(),
        AliasTarget(),
        Base(other),
        m_parent(other.m_parent),
        m_comment(other.m_comment),
        m_source_file_uri(other.m_source_file_uri),
        m_source_file_line(other.m_source_file_line),
        m_source_file_column(other.m_source_file_column) {}
  XmlSimpleObject& operator=(const XmlSimpleObject& other) {
    Base::operator=(other);
    m_parent = other.m_parent;
    m_comment = other.m_comment;
    m_source_file_uri = other.m_source_file_uri;
    m_source_file_line = other.m_source_file_line;
    m_source_file_column = other.m_source_file_column;
    return *this;
  }

  // The owner; throws "parent object is not set" when there is none (never
  // set, or the owner is gone).
  Parent* GetParent() const {
    if (m_parent.Get() == nullptr) {
      QZ_LOG_THROW(this, XmlObject::msg_parent_not_set, Error) {}
    }
    return m_parent.Get();
  }
  void SetParent(const Alias<Parent>& parent) { m_parent = parent; }
  bool HasParent() const { return m_parent.Get() != nullptr; }

  // Written as an XML comment in front of the element; never filled by reading.
  const std::string& GetComment() const { return m_comment; }
  void SetComment(const std::string& comment) { m_comment = comment; }

  // Where the element was read from: the reader's file URI and the line of the
  // start tag, recorded before the element is checked (so they stay when the
  // read fails). Reading leaves the column alone.
  std::string GetSourceFileUri() const override { return m_source_file_uri; }
  void SetSourceFileUri(const std::string& uri) { m_source_file_uri = uri; }
  unsigned long long GetSourceFileLine() const override { return m_source_file_line; }
  void SetSourceFileLine(unsigned long long line) { m_source_file_line = line; }
  unsigned long long GetSourceFileColumn() const { return m_source_file_column; }
  void SetSourceFileColumn(unsigned long long column) { m_source_file_column = column; }

  XmlQName GetXmlElementName() const override { return T::GetElementName(); }

  void XmlRead(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    m_source_file_uri = context.GetFileUri();
    m_source_file_line = context.GetFileLine();
    Base::XmlRead(context);
  }

  // The comment (when not empty), then the element.
  void XmlWrite(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!m_comment.empty()) context.WriteComment(m_comment);
    Base::XmlWrite(context);
  }

 protected:
  virtual ~XmlSimpleObject() = default;

 private:
  Alias<Parent> m_parent;
  std::string m_comment;
  std::string m_source_file_uri;
  unsigned long long m_source_file_line = 0;
  unsigned long long m_source_file_column = 0;
};

// ---- The named layer

template <class T, class Parent, class Base, class NameTraits, class Simple = XmlSimpleObject<T, Parent, Base>>
class XmlNamedObject : public Simple {
 public:
  using NameTraitsType = NameTraits;

  // The name is stored as given, without any check.
  explicit XmlNamedObject(const std::string& name = std::string(), const Alias<Parent>& parent = Alias<Parent>())
      : Simple(parent), m_name(name) {}
  XmlNamedObject(const std::string& name, Parent* parent) : Simple(parent), m_name(name) {}
  XmlNamedObject(const XmlNamedObject&) = default;
  XmlNamedObject& operator=(const XmlNamedObject&) = default;

  // The local name (no namespace) of the attribute that carries the name.
  static std::string GetNameAttribute() { return NameTraits::GetNameAttribute(); }

  const std::string& GetName() const { return m_name; }
  // Stores the name as given. An object held in a named list is renamed with
  // SetName first and then the list's RenameObject.
  virtual void SetName(const std::string& name) { m_name = name; }

  static bool IsNameValid(const std::string& name) { return NameTraits::IsNameValid(name); }
  virtual bool IsNameValidForObj(const std::string& name) { return IsNameValid(name); }
  // Throws "malformed name" (value "name") when the traits reject the name.
  static void EnsureNameValid(const std::string& name) {
    if (!IsNameValid(name)) {
      QZ_LOG_THROW(nullptr, XmlObject::msg_malformed_name, Error) { log["name"] = name; }
    }
  }
  // Calls OnNameNotValidForObj when IsNameValidForObj rejects the name.
  virtual void EnsureNameValidForObj(const std::string& name) {
    if (!IsNameValidForObj(name)) OnNameNotValidForObj(name);
  }
  // Throws "malformed name" (value "name").
  virtual void OnNameNotValidForObj(const std::string& name) {
    QZ_LOG_THROW(this, XmlObject::msg_malformed_name, Error) { log["name"] = name; }
  }

 protected:
  virtual ~XmlNamedObject() = default;

  // The lower layers' attributes, then the required name attribute. The name
  // is stored before it is checked, so a rejected name stays stored; a missing
  // or empty attribute fails in the reader and leaves the old name.
  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadAttributes(context);
    m_name = context.ReadRequiredAttribute(XmlQName(T::GetNameAttribute(), std::string(), std::string()));
    EnsureNameValidForObj(m_name);
  }
  // The lower layers' attributes, then the name as it is (an empty name makes
  // the writer fail with "can't write required attribute").
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteAttributes(context);
    context.WriteRequiredAttribute(XmlQName(T::GetNameAttribute(), std::string(), std::string()), m_name);
  }

 private:
  std::string m_name;
};

// ---- The typed layer

template <class T, class Parent, class Base, class NameTraits,
          class Named = XmlNamedObject<T, Parent, Base, NameTraits, XmlSimpleObject<T, Parent, Base>>>
class XmlTypedObject : public Named {
 public:
  // Without a type (all three parts of the name empty).
  XmlTypedObject(const std::string& name, const Alias<Parent>& parent) : Named(name, parent) {}
  XmlTypedObject(const std::string& name, const Alias<Parent>& parent, const XmlQName& xsiType)
      : Named(name, parent), m_xsi_type(xsiType) {}
  XmlTypedObject(const std::string& name, Parent* parent) : Named(name, parent) {}
  XmlTypedObject(const std::string& name, Parent* parent, const XmlQName& xsiType)
      : Named(name, parent), m_xsi_type(xsiType) {}
  XmlTypedObject(const XmlTypedObject&) = default;
  XmlTypedObject& operator=(const XmlTypedObject&) = default;

  const XmlQName& GetXsiType() const { return m_xsi_type; }

 protected:
  virtual ~XmlTypedObject() = default;

  // The lower layers' attributes and the name, then xsi:type.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteAttributes(context);
    context.WriteXsiType(m_xsi_type);
  }

 private:
  XmlQName m_xsi_type;
};

}  // namespace qz

#endif
