#ifndef QZ_XML_PARSER_VISUALFLOW_CPL_VISUALFLOW_CHECKS_H
#define QZ_XML_PARSER_VISUALFLOW_CPL_VISUALFLOW_CHECKS_H

// What the visual flow classes share inside the library: making a kind from
// its type name, and the checks that keep a writer from producing a document
// its reader refuses. Used by this folder's sources only.

#include <set>
#include <string>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_xml_document.h"

namespace qz::vf_detail {

// A new object of the kind that Base's factory registered under `type`.
// Throws "can't create object with given xsi type" (values "ns_uri",
// "local_name") when none is registered or it makes nothing.
template <class Base, class Parent>
Ptr<Base> CreateKind(const std::string& name, const Alias<Parent>& parent, const XmlQName& type) {
  auto* factory = Factory<Base, XmlQName>::Get();
  Ptr<Base> made(factory != nullptr ? factory->Create(type, name, parent, type) : nullptr);
  if (!made) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
      log["ns_uri"] = type.GetNsUri();
      log["local_name"] = type.GetLocalName();
    }
  }
  return made;
}

// Throws "malformed name" (value "name") for a name the reader refuses. The
// empty name is left to the writer's required-attribute check.
inline void EnsureWritableName(const void* object, const std::string& name) {
  if (!XsdNameTraits::IsNameValid(name)) {
    QZ_LOG_THROW(object, XmlObject::msg_malformed_name, Error) { log["name"] = name; }
  }
}

// Throws "can't write object with given xsi type" (values "name", "ns_uri",
// "local_name") when the object's factory could not make its type again.
template <class Base>
void EnsureWritableKind(const Base& object) {
  const XmlQName& type = object.GetXsiType();
  auto* factory = Factory<Base, XmlQName>::Get();
  if (factory != nullptr && factory->Find(type)) return;
  QZ_LOG_THROW(&object, "can't write object with given xsi type", Error) {
    log["name"] = object.GetName();
    log["ns_uri"] = type.GetNsUri();
    log["local_name"] = type.GetLocalName();
  }
}

// Throws the list's duplicate report for the first item whose name equals an
// earlier one regardless of ASCII case: items renamed with SetName alone
// escape the list's own check, and the reader would refuse them.
template <class List>
void EnsureUniqueNames(const List& list) {
  std::set<std::string, LessIgnoreCase> names;
  for (unsigned int i = 0; i < list.GetSize(); ++i) {
    const auto& item = *list.GetObjectByPos(i);
    if (names.insert(item.GetName()).second) continue;
    QZ_LOG_THROW(&list, "Duplicate object: '{name}' at line {line} in file {file}", Error) {
      log["name"] = item.GetName();
      log["file"] = item.GetSourceFileUri();
      log["line"] = ToString(item.GetSourceFileLine());
    }
  }
}

}  // namespace qz::vf_detail

#endif
