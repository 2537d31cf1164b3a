#ifndef QZ_XML_PARSER_CPX_CPX_WORKSPACE_H
#define QZ_XML_PARSER_CPX_CPX_WORKSPACE_H

// The documents that hold plans by name: a workspace holds programs, a
// container holds workspaces.
//
//   <Container Name="C">
//     <Workspace Name="ws1">
//       <Program Name="P">...</Program>
//     </Workspace>
//   </Container>
//
// The items stand directly inside their holder, no wrapper element. Names
// are unique within a holder ignoring ASCII case, and lookups ignore case
// too. The holders never touch their items' parent links: items read or
// created here have none, and one item may be held by several holders.
// Names are checked only at the XML boundary: reading wants an XML Name,
// writing a non-empty name.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "Duplicate object: '{name}' at line {line} in file {file}"
//                                    adding or reading a name already held
//   "can't find named object"        Get/Remove of an absent name ("name")
//   "can't read required attribute"  reading a "Name" absent or empty
//   "malformed name"                 reading a "Name" that is no XML Name
//   "can't write required attribute" writing an empty name
// EnsureValid adds QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Workspace" or
// "Container", the name) to what the first invalid item throws. Find*
// lookups never fail: an absent name gives an empty view. A failing call
// changes nothing, except reading, which keeps the items read before.
//
// Threads: the list operations bracket themselves with Lock()/Unlock(),
// which do nothing here, so these classes are not thread-safe; a derived
// class may make them take a real lock. Every PtrView handed out borrows
// from the list.

#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpl_cpx_uris.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpx/cpx_program.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

// What the two holders share: a named object with one name-keyed list of
// items, read and written without a wrapper element. `Self` gives
// GetElementName() and kObjectType (the type named when validation fails).
template <class Self, class Item>
class CpxNamedHolder : public XmlNamedObject<Self, AliasTarget, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<Self, AliasTarget, XmlPtrObject, XsdNameTraits>;

 public:
  using ItemsList = XmlNamedObjectsList<Item, AliasTarget, XmlPtrObject,
                                        XmlNamedObjectsList_Traits<Item, AliasTarget, XmlPtrObject>>;

  // The name as given (not checked), the parent link as given (may be empty).
  explicit CpxNamedHolder(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Named(name, parent) {}
  // Shares the items (one more reference each).
  CpxNamedHolder(const CpxNamedHolder&) = default;
  CpxNamedHolder& operator=(const CpxNamedHolder&) = default;

  // The name, unchanged.
  std::string GetFullName() const { return this->GetName(); }

  // Every item's EnsureValid in list order; the first failure gets this
  // holder's QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID added and is thrown again.
  void EnsureValid() const override {
    try {
      m_items.EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = Self::kObjectType;
        log["ObjectName"] = this->GetName();
      }
    }
  }

  // Every item's status in list order, with the same arguments; nothing of
  // its own. No lock.
  virtual void GetStatusInfo(PtrView<StatusInfo> status, bool flag) const {
    for (unsigned int i = 0; i < m_items.GetSize(); ++i) m_items.GetObjectByPos(i)->GetStatusInfo(status, flag);
  }

 protected:
  ~CpxNamedHolder() override = default;

  // Empty: no protection between threads (see the header comment).
  virtual void Lock() const {}
  virtual void Unlock() const {}

  using Guard = qz::Lock<const CpxNamedHolder>;
  friend Guard;

  bool HasItems() const {
    Guard guard(*this);
    return m_items.GetSize() > 0;
  }
  void AddItem(PtrView<Item> item) {
    Guard guard(*this);
    m_items.AddObject(Ptr<Item>(item));
  }
  void RemoveItem(const std::string& name) {
    Guard guard(*this);
    m_items.RemoveObjectByName(name);
  }
  void RemoveAllItems() {
    Guard guard(*this);
    m_items.RemoveAllObjects();
  }
  PtrView<Item> GetItem(const std::string& name) const {
    Guard guard(*this);
    return m_items.GetObjectByName(name);
  }
  PtrView<Item> FindItem(const std::string& name) const {
    Guard guard(*this);
    return m_items.FindObjectByName(name);
  }
  // The item of that name (case ignored), made empty and appended when
  // absent: one critical section.
  PtrView<Item> EnsureItem(const std::string& name) {
    Guard guard(*this);
    PtrView<Item> found = m_items.FindObjectByName(name);
    if (found.Get() != nullptr) return found;
    Ptr<Item> item(new Item(name));
    m_items.AddObject(item);
    return PtrView<Item>(item);
  }
  const ItemsList& GetItems() const { return m_items; }

  // The items directly inside the element, with no parent.
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    const bool emptyElement = context.IsEndElement();  // still on the own start tag
    Named::DoReadContent(context);
    if (!emptyElement) m_items.ReadList(context, nullptr);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteContent(context);
    m_items.WriteList(context);
  }

 private:
  ItemsList m_items;
};

// Programs by name.
template <class Types>
class CpxWorkspace : public CpxNamedHolder<CpxWorkspace<Types>, typename Types::Program> {
  using Holder = CpxNamedHolder<CpxWorkspace<Types>, typename Types::Program>;

 public:
  using Program = typename Types::Program;
  using Module = typename Types::Module;
  using ProgramsList = typename Holder::ItemsList;
  static constexpr const char* kObjectType = "Workspace";

  explicit CpxWorkspace(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Holder(name, parent) {}
  CpxWorkspace(const CpxWorkspace&) = default;
  CpxWorkspace& operator=(const CpxWorkspace&) = default;

  static XmlQName GetElementName() { return CpxElementName("Workspace"); }

  // No lock.
  const ProgramsList& GetConstPrograms() const { return this->GetItems(); }
  bool HasPrograms() const { return this->HasItems(); }
  // Holds the program (its parent untouched); a name already held throws the
  // duplicate failure.
  void AddProgram(PtrView<Program> program) { this->AddItem(program); }
  // Throws "can't find named object" for an absent name.
  void RemoveProgram(const std::string& name) { this->RemoveItem(name); }
  void RemoveAllPrograms() { this->RemoveAllItems(); }
  // Throws "can't find named object" for an absent name.
  PtrView<Program> GetProgram(const std::string& name) const { return this->GetItem(name); }
  PtrView<Program> FindProgram(const std::string& name) const { return this->FindItem(name); }
  // The program's module; GetModule throws for an absent program or module.
  PtrView<Module> GetModule(const std::string& program, const std::string& module) const {
    return GetProgram(program)->GetModule(module);
  }
  PtrView<Module> FindModule(const std::string& program, const std::string& module) const {
    PtrView<Program> found = FindProgram(program);
    return found.Get() == nullptr ? PtrView<Module>() : found->FindModule(module);
  }
  // "/Workspace/<name>".
  std::string GetFullPath() const { return WorkspaceUri(std::string(), -1, this->GetName()).GetPath(); }

 protected:
  ~CpxWorkspace() override = default;
};

// Workspaces by name.
template <class Types>
class CpxContainer : public CpxNamedHolder<CpxContainer<Types>, typename Types::Workspace> {
  using Holder = CpxNamedHolder<CpxContainer<Types>, typename Types::Workspace>;

 public:
  using Workspace = typename Types::Workspace;
  using Program = typename Types::Program;
  using Module = typename Types::Module;
  static constexpr const char* kObjectType = "Container";

  explicit CpxContainer(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Holder(name, parent) {}
  CpxContainer(const CpxContainer&) = default;
  CpxContainer& operator=(const CpxContainer&) = default;

  static XmlQName GetElementName() { return CpxElementName("Container"); }

  bool HasWorkspaces() const { return this->HasItems(); }
  void AddWorkspace(PtrView<Workspace> workspace) { this->AddItem(workspace); }
  void RemoveWorkspace(const std::string& name) { this->RemoveItem(name); }
  void RemoveAllWorkspaces() { this->RemoveAllItems(); }
  PtrView<Workspace> GetWorkspace(const std::string& name) const { return this->GetItem(name); }
  PtrView<Workspace> FindWorkspace(const std::string& name) const { return this->FindItem(name); }
  // The workspace of that name (case ignored); a new empty one without
  // parent, appended, when there is none.
  PtrView<Workspace> EnsureWorkspace(const std::string& name) { return this->EnsureItem(name); }

  PtrView<Program> GetProgram(const std::string& workspace, const std::string& program) const {
    return GetWorkspace(workspace)->GetProgram(program);
  }
  PtrView<Program> FindProgram(const std::string& workspace, const std::string& program) const {
    PtrView<Workspace> found = FindWorkspace(workspace);
    return found.Get() == nullptr ? PtrView<Program>() : found->FindProgram(program);
  }
  PtrView<Module> GetModule(const std::string& workspace, const std::string& program,
                            const std::string& module) const {
    return GetWorkspace(workspace)->GetModule(program, module);
  }
  PtrView<Module> FindModule(const std::string& workspace, const std::string& program,
                             const std::string& module) const {
    PtrView<Workspace> found = FindWorkspace(workspace);
    return found.Get() == nullptr ? PtrView<Module>() : found->FindModule(program, module);
  }

 protected:
  ~CpxContainer() override = default;
};

extern template class QZ_XML_PARSER_EXPORT
    CpxNamedHolder<CpxWorkspace<CpxParserTypes_Basic>, CpxProgram<CpxParserTypes_Basic>>;
extern template class QZ_XML_PARSER_EXPORT
    CpxNamedHolder<CpxContainer<CpxParserTypes_Basic>, CpxWorkspace<CpxParserTypes_Basic>>;
extern template class QZ_XML_PARSER_EXPORT CpxWorkspace<CpxParserTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxContainer<CpxParserTypes_Basic>;

}  // namespace qz

#endif
