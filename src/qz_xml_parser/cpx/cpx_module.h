#ifndef QZ_XML_PARSER_CPX_CPX_MODULE_H
#define QZ_XML_PARSER_CPX_CPX_MODULE_H

// A plan module: the unit a server runs, a named, typed element of its
// program's "Modules" list holding its streams, its persistence settings, the
// number of its instances and whether it restarts on failure:
//
//   <Module Name="M" xsi:type="AdapterType" Persistent="false" NumberOfInstances="2"
//           AutoRestartOnFailure="true">
//     <Streams><Stream .../></Streams>
//     ... the kind's own content
//   </Module>
//
// A plan never holds a bare module but one of the kinds registered in the
// bundle's module factory under their xsi:type (the adapter, the query
// processor); the kinds read, write, check and report the module's part first
// and their own after it. The persistence attributes are always written (a
// module that is not persistent says so), "NumberOfInstances" only when not
// 1, "AutoRestartOnFailure" only when set, "Streams" only when there is a
// stream. Module names follow CpxNameTraits: unique byte for byte within a
// program, so "Mod" and "mod" are two modules; stream names ignore ASCII case.
//
// The module answers its streams' descriptor lookups from its program, and is
// named <workspace>/<program>/<module> (full path /Module/...), the workspace
// being the one its program's compiler information records.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; what was
// set before a failure stays:
//   "can't read required attribute"  "Name" absent or empty
//   "malformed name"                 a name CpxNameTraits refuses ("name"); also when writing
//   "can't create object with given xsi type"  CreateFromFactory of an unregistered type
//   "Type '{type}' of module '{name}' has no {part}"  writing a module whose type lacks
//                                    its local name or namespace (it would not read back)
//   "parent object is not set"       GetFullName, GetFullPath, GetPlaybackRate without program
//   the reader's and lists' failures a value that does not convert, a child that is no
//                                    "Stream", a duplicate stream, an unknown element
// EnsureValid throws "Incorrect number of module instances
// '{NumberOfInstances}' specified" or what a stream throws, followed by
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Module", the full name).
//
// Copies keep the type and the program link (they are in no list) and share
// the streams, whose parent stays the source. Threads: no lock; one thread at
// a time uses a module.

#include <cstdint>
#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpl_cpx_uris.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"
#include "qz_xml_parser/cpx/cpx_module_stream.h"
#include "qz_xml_parser/cpx/cpx_name_traits.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace qz {

template <class Types>
class CpxModule : public XmlTypedObject<CpxModule<Types>, typename Types::Program, XmlPtrObject, CpxNameTraits,
                                        XmlNamedObject<CpxModule<Types>, typename Types::Program, XmlPtrObject,
                                                       CpxNameTraits>>,
                  public Types::ObjectsLocator {
  using Typed = XmlTypedObject<CpxModule<Types>, typename Types::Program, XmlPtrObject, CpxNameTraits,
                               XmlNamedObject<CpxModule<Types>, typename Types::Program, XmlPtrObject, CpxNameTraits>>;

 public:
  using Program = typename Types::Program;
  using Module = typename Types::Module;
  using ModuleStream = typename Types::ModuleStream;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using StreamsList = XmlNamedObjectsList<ModuleStream, Module, XmlPtrObject,
                                          XmlNamedObjectsList_Traits<ModuleStream, Module, XmlPtrObject>>;

  // No type; no streams, default persistence, one instance, no restart. The
  // name is not checked; the module is not added to the program's list.
  explicit CpxModule(const std::string& name = std::string(), const Alias<Program>& parent = Alias<Program>())
      : Typed(name, parent) {}
  CpxModule(const std::string& name, const Alias<Program>& parent, const XmlQName& xsiType)
      : Typed(name, parent, xsiType) {}
  CpxModule(const CpxModule&) = default;
  CpxModule& operator=(const CpxModule&) = default;

  // The kind registered in the bundle's module factory under the type, made
  // with the name, the program and the type; throws "can't create object
  // with given xsi type" ("ns_uri", "local_name") when there is none (or the
  // factory does not exist yet).
  static Ptr<CpxModule> CreateFromFactory(const std::string& name, const Alias<Program>& parent,
                                          const XmlQName& xsiType) {
    CpxModule* module = nullptr;
    if (auto* factory = CpxModuleFactory<Types>::Get()) module = factory->Create(xsiType, name, parent, xsiType);
    if (module == nullptr) {
      QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
        log["ns_uri"] = xsiType.GetNsUri();
        log["local_name"] = xsiType.GetLocalName();
      }
    }
    return Ptr<CpxModule>(module);
  }

  // "Module" and "Streams" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("Module"); }
  static XmlQName GetStreamsListName() { return CpxElementName("Streams"); }

  StreamsList& GetStreams() { return m_streams; }
  const StreamsList& GetConstStreams() const { return m_streams; }
  // ASCII case ignored; throws "can't find named object" ("name").
  PtrView<ModuleStream> GetStream(std::string name) const { return m_streams.GetObjectByName(name); }

  bool IsPersistent() const { return m_persistence.IsPersistent(); }
  const PersistenceParams& GetPersistenceParams() const { return m_persistence; }
  void SetPersistenceParams(const PersistenceParams& params) { m_persistence = params; }
  uint32_t GetNumberOfInstances() const { return m_instances; }
  void SetNumberOfInstances(uint32_t count) { m_instances = count; }
  bool GetAutoRestartOnFailure() const { return m_auto_restart; }
  void SetAutoRestartOnFailure(bool restart) { m_auto_restart = restart; }

  // The program's descriptor of that name (ASCII case ignored); empty
  // without program. Never fails.
  PtrView<TupleDescriptor> FindTupleDescriptor(const std::string& name) const override {
    if (!this->HasParent()) return PtrView<TupleDescriptor>();
    return this->GetParent()->FindTupleDescriptor(name);
  }

  // The program's rate; throws "parent object is not set" without program.
  double GetPlaybackRate() const { return this->GetParent()->GetPlaybackRate(); }

  // <workspace>/<program>/<module> and /Module/<workspace>/<program>/<module>;
  // both throw "parent object is not set" without program.
  std::string GetFullName() const { return ModuleUri().GetFullName(); }
  std::string GetFullPath() const { return ModuleUri().GetPath(); }

  void EnsureValid() const override {
    try {
      if (m_instances == 0) {
        QZ_LOG_THROW(this, "Incorrect number of module instances '{NumberOfInstances}' specified", Error) {
          log["ObjectType"] = "Module";
          log["ObjectName"] = GetFullName();
          log["NumberOfInstances"] = ToStringInternal(static_cast<unsigned long>(m_instances));
        }
      }
      m_streams.EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Module";
        log["ObjectName"] = GetFullName();
      }
    }
  }

  virtual bool CanProvideStatusInfo() const { return true; }
  // With the flag, "ModuleType" (the type's local name) under the group
  // "ZqxModuleInfo" and the full name; then every stream, flag or not.
  virtual void GetStatusInfo(PtrView<StatusInfo> status, bool flag) const {
    if (flag) {
      ValueType type;
      type.SetValue(this->GetXsiType().GetLocalName());
      status->SetValue("ZqxModuleInfo", GetFullName(), std::string(), "ModuleType", type, QZ_Now(), false);
    }
    for (unsigned int i = 0; i < m_streams.GetSize(); ++i) m_streams.GetObjectByPos(i)->GetStatusInfo(status, flag);
  }

 protected:
  ~CpxModule() override = default;

  // The name (checked), the persistence attributes, "NumberOfInstances",
  // "AutoRestartOnFailure"; the type was read by the program's list.
  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoReadAttributes(context);
    m_persistence.ReadAttributes(context);
    m_instances = context.ReadUint32Attribute(InstancesAttribute(), 1);
    m_auto_restart = context.ReadBoolAttribute(AutoRestartAttribute(), false);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoReadContent(context);
    if (context.IsStartElement(GetStreamsListName())) {
      m_streams.XmlRead(context, static_cast<Module*>(this), GetStreamsListName());
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!this->GetName().empty()) Typed::EnsureNameValid(this->GetName());
    const XmlQName& type = this->GetXsiType();
    if (type.GetLocalName().empty() || type.GetNsUri().empty()) {
      QZ_LOG_THROW(this, "Type '{type}' of module '{name}' has no {part}", Error) {
        log["type"] = type.ToString();
        log["name"] = this->GetName();
        log["part"] = type.GetLocalName().empty() ? "local name" : "namespace";
      }
    }
    Typed::DoWriteAttributes(context);
    m_persistence.WriteAttributes(context, true);
    if (m_instances != 1) context.WriteUint32Attribute(InstancesAttribute(), m_instances);
    if (m_auto_restart) context.WriteBoolAttribute(AutoRestartAttribute(), true);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoWriteContent(context);
    if (m_streams.GetSize() > 0) m_streams.XmlWrite(context, GetStreamsListName());
  }

 private:
  static XmlQName InstancesAttribute() { return CpxAttributeName("NumberOfInstances"); }
  static XmlQName AutoRestartAttribute() { return CpxAttributeName("AutoRestartOnFailure"); }

  // Throws "parent object is not set" without program.
  CpxModuleUri ModuleUri() const {
    const Program* program = this->GetParent();
    return CpxModuleUri(std::string(), -1, program->GetWorkspaceName(), program->GetName(), this->GetName());
  }

  StreamsList m_streams;
  PersistenceParams m_persistence;
  uint32_t m_instances = 1;
  bool m_auto_restart = false;
};

}  // namespace qz

#endif
