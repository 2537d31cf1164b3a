#ifndef QZ_SYSTEM_QZ_XML_LISTS_H
#define QZ_SYSTEM_QZ_XML_LISTS_H

// The lists in which a document object keeps its children of one kind:
//
//   XmlPtrObjectsList<T, Parent, Base, Traits>    ordered, reached by position
//   XmlNamedObjectsList<T, Parent, Base, Traits>  + an index from name to position; names unique
//   XmlTypedObjectsList<T, Parent, Base, Traits>  a named list whose items come from a factory by xsi:type
//   XmlSimpleTypedObjectsList<T, Parent, Base, Traits>
//                                                 a plain list whose items come from a factory by xsi:type
//
// A list is a plain member of its owner, not an XML object: ReadList and
// WriteList handle the run of item elements, XmlRead and XmlWrite wrap it in an
// element the owner names. The Traits class makes an item from the element the
// reader stands on. A named list compares names as the items' name traits say
// (T::NameTraitsType::NameLess): without regard to case for XsdNameTraits and
// XmlCisNameTraits, byte for byte for XmlStringNameTraits.
//
// The index is keyed by each item's name when it entered the list: to rename
// an item, call its SetName first and then the list's RenameObject.
//
// Failures ("index out of range", "can't find named object", "Duplicate
// object: ...") are logged at level Error and thrown as qz::ExceptionType and
// leave the list as it was; reader, writer, traits and item failures pass
// through. Copies share the items. No lock: a list is used by one thread at a
// time, like the document that owns it.

#include <map>
#include <string>
#include <vector>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_xml_document.h"

namespace qz {

// ---- Traits: check the element the reader stands on and make the item. The
// counter (items read so far by this ReadList) is passed on but unused.

// The element must be T's; the item is T(parent).
template <class T, class Parent, class Base>
struct XmlPtrObjectsList_Traits {
  static Ptr<T> CreateObject(XmlReaderContext& context, Parent* parent, unsigned int /*counter*/) {
    context.EnsureStartElement(T::GetElementName());
    return Ptr<T>(new T(parent));
  }
};

// The element must be T's; its required name attribute is read first, then
// the item is T(name, parent).
template <class T, class Parent, class Base>
struct XmlNamedObjectsList_Traits {
  static Ptr<T> CreateObject(XmlReaderContext& context, Parent* parent, unsigned int /*counter*/) {
    context.EnsureStartElement(T::GetElementName());
    const std::string name =
        context.ReadRequiredAttribute(XmlQName(T::GetNameAttribute(), std::string(), std::string()));
    return Ptr<T>(new T(name, parent));
  }
};

// The element must be T's; the required xsi:type is read before the name, and
// T::CreateFromFactory(name, parent, type) makes the item.
template <class T, class Parent, class Base>
struct XmlTypedObjectsList_Traits {
  static Ptr<T> CreateObject(XmlReaderContext& context, Parent* parent, unsigned int /*counter*/) {
    context.EnsureStartElement(T::GetElementName());
    const XmlQName type = context.ReadRequiredXsiType();
    const std::string name =
        context.ReadRequiredAttribute(XmlQName(T::GetNameAttribute(), std::string(), std::string()));
    return T::CreateFromFactory(name, parent, type);
  }
};

// The element must be T's; its required xsi:type selects the class:
// T::CreateFromFactory(parent, type) makes the item, which has no name.
template <class T, class Parent, class Base>
struct XmlSimpleTypedObjectsList_Traits {
  static Ptr<T> CreateObject(XmlReaderContext& context, Parent* parent, unsigned int /*counter*/) {
    context.EnsureStartElement(T::GetElementName());
    const XmlQName type = context.ReadRequiredXsiType();
    return T::CreateFromFactory(parent, type);
  }
};

// Any element: its own name selects the class, T::CreateFromFactory(name, parent).
template <class T, class Parent, class Base>
struct XmlElementQNameTypedObjectsList_Traits {
  static Ptr<T> CreateObject(XmlReaderContext& context, Parent* parent, unsigned int /*counter*/) {
    return T::CreateFromFactory(context.GetQName(), parent);
  }
};

// ---- The plain list

template <class T, class Parent, class Base, class Traits = XmlPtrObjectsList_Traits<T, Parent, Base>>
class XmlPtrObjectsList : public MultyThreadObject {
 public:
  XmlPtrObjectsList() = default;
  XmlPtrObjectsList(const XmlPtrObjectsList&) = default;
  XmlPtrObjectsList& operator=(const XmlPtrObjectsList&) = default;
  virtual ~XmlPtrObjectsList() = default;

  unsigned int GetSize() const { return static_cast<unsigned int>(m_items.size()); }
  void Reserve(unsigned int count) { m_items.reserve(count); }

  // Throws "index out of range" (value "index") for a position not below the size.
  const Ptr<T>& GetObjectByPos(unsigned int position) const {
    CheckPosition(position, GetSize());
    return m_items[position];
  }

  virtual void AddObject(const Ptr<T>& item) { m_items.push_back(item); }
  // Before the item at the position; the position may equal the size.
  virtual void InsertObject(unsigned int position, const Ptr<T>& item) {
    CheckPosition(position, GetSize() + 1);
    m_items.insert(m_items.begin() + position, item);
  }
  // Puts the item at the position and gives back the one that was there.
  virtual Ptr<T> ReplaceObject(unsigned int position, PtrView<T> item) {
    CheckPosition(position, GetSize());
    Ptr<T> old(item);
    std::swap(old, m_items[position]);
    return old;
  }
  // Later items move one place down.
  virtual void RemoveObject(unsigned int position) {
    CheckPosition(position, GetSize());
    m_items.erase(m_items.begin() + position);
  }
  virtual void RemoveAllObjects() { m_items.clear(); }

  // 0 for the same objects in the same order; otherwise 1 when this list has
  // fewer items or, at the first difference, the object of lower address, and
  // -1 else. Item contents are not compared.
  virtual int Compare(const XmlPtrObjectsList& other) const {
    if (m_items.size() != other.m_items.size()) return m_items.size() < other.m_items.size() ? 1 : -1;
    for (size_t i = 0; i < m_items.size(); ++i) {
      if (m_items[i].Get() != other.m_items[i].Get()) return m_items[i].Get() < other.m_items[i].Get() ? 1 : -1;
    }
    return 0;
  }

  virtual void EnsureValid() const {
    for (const Ptr<T>& item : m_items) item->EnsureValid();
  }

  // Appends one item per start element, from where the reader stands until a
  // node that is not a start element: every element up to the end of the
  // enclosing element must be an item, so an owner reads an unwrapped list
  // last. Items read before a failure stay in the list.
  void ReadList(XmlReaderContext& context, Parent* parent) {
    QZ_TRACE_FUNCTION(this) {}
    for (unsigned int counter = 0; context.IsStartElement(); ++counter) {
      Ptr<T> item = Traits::CreateObject(context, parent, counter);
      item->XmlRead(context);
      AddObject(item);
    }
  }
  void WriteList(XmlWriterContext& context) const {
    QZ_TRACE_FUNCTION(this) {}
    for (const Ptr<T>& item : m_items) item->XmlWrite(context);
  }

  // The items inside an element of the given name (empty or not); the reader
  // ends on the next element node after it.
  virtual void XmlRead(XmlReaderContext& context, Parent* parent, const XmlQName& name) {
    QZ_TRACE_FUNCTION(this) {}
    context.EnsureStartElement(name);
    if (!context.IsEndElement()) {
      context.FindNextElement();
      ReadList(context, parent);
      context.EnsureEndElement(name);
    }
    context.FindNextElement();
  }
  virtual void XmlWrite(XmlWriterContext& context, const XmlQName& name) const {
    QZ_TRACE_FUNCTION(this) {}
    context.WriteStartElement(name);
    WriteList(context);
    context.WriteEndElement(std::string());
  }

  void SetListModifyMode(bool) const {}

 protected:
  // Throws "index out of range" unless position < limit.
  void CheckPosition(unsigned int position, unsigned int limit) const {
    if (position >= limit) ThrowOutOfRange(position);
  }
  // Out of line, so that the check stays small enough to inline.
  [[noreturn]] __attribute__((noinline, cold)) void ThrowOutOfRange(unsigned int position) const {
    QZ_LOG_THROW(this, XmlObject::msg_index_out_of_range, Error) { log["index"] = ToString(position); }
    QZ_UNREACHABLE();
  }

  std::vector<Ptr<T>> m_items;
};

// ---- The named list

template <class T, class Parent, class Base, class Traits = XmlNamedObjectsList_Traits<T, Parent, Base>>
class XmlNamedObjectsList : public XmlPtrObjectsList<T, Parent, Base, Traits> {
  using List = XmlPtrObjectsList<T, Parent, Base, Traits>;

 public:
  XmlNamedObjectsList() = default;
  XmlNamedObjectsList(const XmlNamedObjectsList&) = default;
  XmlNamedObjectsList& operator=(const XmlNamedObjectsList&) = default;
  virtual ~XmlNamedObjectsList() = default;

  // The add, insert and replace forms refuse an item whose name the index
  // already has (at another position for replace): "Duplicate object: '{name}'
  // at line {line} in file {file}" with the new item's name and source position.
  void AddObject(const Ptr<T>& item) override {
    AddToNamesHash(this->GetSize(), item);
    List::AddObject(item);
  }
  void InsertObject(unsigned int position, const Ptr<T>& item) override {
    this->CheckPosition(position, this->GetSize() + 1);
    AddToNamesHash(position, item);
    List::InsertObject(position, item);
  }
  Ptr<T> ReplaceObject(unsigned int position, PtrView<T> item) override {
    this->CheckPosition(position, this->GetSize());
    auto entry = FindEntryOf(position);
    auto same = m_names.find(item->GetName());
    if (same != m_names.end() && same->second != position) ThrowDuplicate(*item);
    Ptr<T> old = List::ReplaceObject(position, item);
    if (entry != m_names.end()) m_names.erase(entry);
    m_names.emplace(item->GetName(), position);
    return old;
  }
  void RemoveObject(unsigned int position) override {
    this->CheckPosition(position, this->GetSize());
    auto entry = FindEntryOf(position);
    if (entry != m_names.end()) m_names.erase(entry);
    for (auto& [name, at] : m_names) {
      if (at > position) --at;
    }
    List::RemoveObject(position);
  }
  void RemoveAllObjects() override {
    List::RemoveAllObjects();
    m_names.clear();
  }

  // The item known as oldName must already carry newName (SetName first):
  // its index entry moves to the new name at the same position. Throws "can't
  // find named object" for an unknown old name, "object does not carry the new
  // name" when the item was not renamed, and the duplicate message when another
  // item has the new name.
  virtual void RenameObject(const std::string& oldName, const std::string& newName) {
    const unsigned int position = GetObjectPosByName(oldName);
    const Ptr<T>& item = this->GetObjectByPos(position);
    if (!SameName(item->GetName(), newName)) {
      QZ_LOG_THROW(this, "object does not carry the new name", Error) {
        log["name"] = oldName;
        log["new_name"] = newName;
        log["object_name"] = item->GetName();
      }
    }
    auto same = m_names.find(item->GetName());
    if (same != m_names.end() && same->second != position) ThrowDuplicate(*item);
    m_names.erase(m_names.find(oldName));
    m_names.emplace(item->GetName(), position);
  }

  // Exchanges the places of two items of the list (found by their names);
  // nothing when they are the same object. Throws "can't find named object"
  // when either is not in the list.
  virtual void SwapObjects(Ptr<T> a, Ptr<T> b) {
    if (a.Get() == b.Get()) return;
    auto entryA = FindEntryOfItem(a);
    auto entryB = FindEntryOfItem(b);
    const unsigned int positionA = entryA->second;
    const unsigned int positionB = entryB->second;
    List::ReplaceObject(positionA, b);
    List::ReplaceObject(positionB, a);
    entryA->second = positionB;
    entryB->second = positionA;
  }

  // Throws "can't find named object" (value "name") for an unknown name.
  virtual void RemoveObjectByName(const std::string& name) { this->RemoveObject(GetObjectPosByName(name)); }

  // Throws "can't find named object" (value "name") for an unknown name.
  unsigned int GetObjectPosByName(const std::string& name) const {
    auto entry = m_names.find(name);
    if (entry == m_names.end()) ThrowNotFound(name);
    return entry->second;
  }
  // False, position untouched, for an unknown name.
  bool FindObjectPosByName(const std::string& name, unsigned int& position) const {
    auto entry = m_names.find(name);
    if (entry == m_names.end()) return false;
    position = entry->second;
    return true;
  }
  // The first index entry, in index order, whose name equals `name` without
  // regard to ASCII case (also in a list that compares names exactly).
  bool FindObjectPosByNameCaseInsensitive(const std::string& name, unsigned int& position) const {
    for (const auto& [key, at] : m_names) {
      if (CaseInsensitiveCompare(key, name) == 0) {
        position = at;
        return true;
      }
    }
    return false;
  }
  // An empty view for an unknown name.
  PtrView<T> FindObjectByName(const std::string& name) const {
    unsigned int position = 0;
    if (!FindObjectPosByName(name, position)) return PtrView<T>();
    return PtrView<T>(this->GetObjectByPos(position));
  }
  // Throws "can't find named object" (value "name") for an unknown name.
  PtrView<T> GetObjectByName(const std::string& name) const {
    return PtrView<T>(this->GetObjectByPos(GetObjectPosByName(name)));
  }

 private:
  struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const { return T::NameTraitsType::NameLess(a, b); }
  };
  using NamesIndex = std::map<std::string, unsigned int, NameOrder>;

  static bool SameName(const std::string& a, const std::string& b) {
    return !T::NameTraitsType::NameLess(a, b) && !T::NameTraitsType::NameLess(b, a);
  }

  // The index entry of a new item at `position` (positions at and behind it
  // move up by one); fails, changing nothing, when the name is taken.
  void AddToNamesHash(unsigned int position, PtrView<T> item) {
    if (m_names.find(item->GetName()) != m_names.end()) ThrowDuplicate(*item);
    if (position != this->GetSize()) {
      for (auto& [name, at] : m_names) {
        if (at >= position) ++at;
      }
    }
    m_names.emplace(item->GetName(), position);
  }

  // The index entry that points at the position: normally the one of the
  // item's name; searched when the item was renamed behind the list's back.
  typename NamesIndex::iterator FindEntryOf(unsigned int position) {
    auto entry = m_names.find(this->m_items[position]->GetName());
    if (entry != m_names.end() && entry->second == position) return entry;
    for (entry = m_names.begin(); entry != m_names.end(); ++entry) {
      if (entry->second == position) return entry;
    }
    return entry;
  }

  // The index entry of an item of the list; throws "can't find named object"
  // when its name is unknown or names another item.
  typename NamesIndex::iterator FindEntryOfItem(const Ptr<T>& item) {
    auto entry = m_names.find(item->GetName());
    if (entry == m_names.end() || entry->second >= this->GetSize() || this->m_items[entry->second] != item) {
      ThrowNotFound(item->GetName());
    }
    return entry;
  }

  [[noreturn]] void ThrowDuplicate(const T& item) const {
    QZ_LOG_THROW(this, "Duplicate object: '{name}' at line {line} in file {file}", Error) {
      log["name"] = item.GetName();
      log["file"] = item.GetSourceFileUri();
      log["line"] = ToString(item.GetSourceFileLine());
    }
    QZ_UNREACHABLE();
  }
  [[noreturn]] void ThrowNotFound(const std::string& name) const {
    QZ_LOG_THROW(this, XmlObject::msg_cant_find_named_object, Error) { log["name"] = name; }
    QZ_UNREACHABLE();
  }

  NamesIndex m_names;
};

// ---- The typed list: a named list whose items are made by T's factory from
// the element's xsi:type.

template <class T, class Parent, class Base, class Traits = XmlTypedObjectsList_Traits<T, Parent, Base>>
class XmlTypedObjectsList : public XmlNamedObjectsList<T, Parent, Base, Traits> {
 public:
  virtual ~XmlTypedObjectsList() = default;
};

// ---- The simple typed list: a plain list (positions only, no name index)
// whose items are made by T's factory from the element's xsi:type.

template <class T, class Parent, class Base, class Traits = XmlSimpleTypedObjectsList_Traits<T, Parent, Base>>
class XmlSimpleTypedObjectsList : public XmlPtrObjectsList<T, Parent, Base, Traits> {
 public:
  virtual ~XmlSimpleTypedObjectsList() = default;
};

}  // namespace qz

#endif
