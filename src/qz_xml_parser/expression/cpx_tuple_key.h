#ifndef QZ_XML_PARSER_EXPRESSION_CPX_TUPLE_KEY_H
#define QZ_XML_PARSER_EXPRESSION_CPX_TUPLE_KEY_H

// A tuple key: ordered fields of one tuple descriptor, each ascending or
// descending, as window indexes and index queries carry them. Its XML form:
//
//   <Key TupleDescriptorRef="Orders">
//     <FieldRef Name="Symbol"/>                  Order absent: ascending
//     <FieldRef Name="Price" Order="DESC"/>
//   </Key>
//
// "Order" reads ASC, ASCENDING, DESC or DESCENDING in any letter case and is
// written "ASC" or "DESC". The descriptor is found by name through the key's
// parent, an objects locator; field names are resolved in the descriptor
// without regard to case.
//
// In memory a key holds the descriptor (a counted reference) and, per key
// field, the field's position in it and its order: names exist only while a
// key is read or written (CpxTupleKeyFieldRef), so a key is written with the
// descriptor's spelling of each name. Positions stay right while the
// descriptor's fields keep their order.
//
// A template over a type bundle (cpx_expression_types.h): the library exports
// the instance over CpxExpressionTypes_Basic; the runtime and the compiler
// instantiate it over their own bundles.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "tuple descriptor is not set"      GetTupleDescriptor, GetField, AddField,
//                                      CopyFields and writing, without descriptor
//   "can't find tuple descriptor"      reading: the parent has none of that name ("name")
//   "parent object is not set"         reading a key without parent
//   "can't find named object"          AddField: no such field ("name")
//   "index out of range"               GetField: a stored position past the
//                                      descriptor's fields ("index")
//   "Invalid value '{Value}' for attribute 'Order'"
// Compare only logs, at level Info.
//
// Threads: no lock; one thread at a time changes, reads or writes a key.

#include <cstdint>
#include <string>
#include <utility>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"
#include "qz_xml_parser/expression/cpx_objects_locator.h"
#include "qz_xml_parser/expression/cpx_tuple_descriptor_basic.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types>
class CpxTupleKey : public XmlSimpleObject<CpxTupleKey<Types>, typename Types::ObjectsLocatorType, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxTupleKey<Types>, typename Types::ObjectsLocatorType, XmlPtrObject>;

 public:
  using ObjectsLocatorType = typename Types::ObjectsLocatorType;
  using TupleDescriptorType = typename Types::TupleDescriptorType;
  // (position in the descriptor, ascending)
  using KeyField = std::pair<uint32_t, bool>;
  using KeyFields = QZMemoryVector<KeyField>;

  // One "FieldRef" element: a field name and its order.
  class CpxTupleKeyFieldRef : public XmlSimpleObject<CpxTupleKeyFieldRef, CpxTupleKey, XmlPtrObject> {
    using FieldSimple = XmlSimpleObject<CpxTupleKeyFieldRef, CpxTupleKey, XmlPtrObject>;

   public:
    CpxTupleKeyFieldRef(const std::string& name, bool ascending,
                        const Alias<CpxTupleKey>& parent = Alias<CpxTupleKey>())
        : FieldSimple(parent), m_name(name), m_ascending(ascending) {}
    // Empty name, descending: what reading starts from.
    explicit CpxTupleKeyFieldRef(const Alias<CpxTupleKey>& parent) : FieldSimple(parent) {}
    ~CpxTupleKeyFieldRef() override = default;

    // "FieldRef" in the CPX namespace.
    static XmlQName GetElementName() { return XmlQName("FieldRef", GetCpxNamespaceUri(), ""); }

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    bool IsAscending() const { return m_ascending; }
    void SetAscending(bool ascending) { m_ascending = ascending; }

   protected:
    // The required "Name", then "Order" (absent: ascending).
    void DoReadAttributes(XmlReaderContext& context) override;
    // "Name" (an empty one is refused), then "Order".
    void DoWriteAttributes(XmlWriterContext& context) const override;

   private:
    std::string m_name;
    bool m_ascending = false;
  };

  using FieldRefList = XmlPtrObjectsList<CpxTupleKeyFieldRef, CpxTupleKey, XmlPtrObject,
                                         XmlPtrObjectsList_Traits<CpxTupleKeyFieldRef, CpxTupleKey, XmlPtrObject>>;

  // No descriptor, no fields.
  explicit CpxTupleKey(const Alias<ObjectsLocatorType>& parent = Alias<ObjectsLocatorType>()) : Simple(parent) {}
  // Shares the descriptor, copies the fields, the parent link, the comment and
  // the source position.
  CpxTupleKey(const CpxTupleKey& other)
      : MultyThreadObject(),
        PtrTarget_MT(),
        AliasTarget(),
        Simple(other),
        m_descriptor(other.m_descriptor),
        m_fields(other.m_fields) {}
  CpxTupleKey& operator=(const CpxTupleKey& other) {
    Simple::operator=(other);
    m_descriptor = other.m_descriptor;
    m_fields = other.m_fields;
    return *this;
  }
  ~CpxTupleKey() override = default;

  // "Key" in the CPX namespace.
  static XmlQName GetElementName() { return XmlQName("Key", GetCpxNamespaceUri(), ""); }

  // Throws "tuple descriptor is not set" without one.
  PtrView<const TupleDescriptorType> GetTupleDescriptor() const;
  bool HasTupleDescriptor() const { return static_cast<bool>(m_descriptor); }
  // Takes a reference (none for an empty view); the field positions stay.
  void SetTupleDescriptor(PtrView<const TupleDescriptorType> descriptor) {
    m_descriptor = Ptr<const TupleDescriptorType>(descriptor.Get());
  }

  KeyFields& GetFields() { return m_fields; }
  const KeyFields& GetConstFields() const { return m_fields; }
  unsigned int GetFieldsSize() const { return static_cast<unsigned int>(m_fields.size()); }
  // True without descriptor or without fields.
  bool IsEmpty() const { return !m_descriptor || m_fields.empty(); }

  // The descriptor's field for key field i (i below GetFieldsSize(), unchecked).
  PtrView<const CpxTupleField> GetField(unsigned int i) const;
  // Appends the descriptor's field of that name (case ignored); a field may
  // appear more than once.
  void AddField(const std::string& name, bool ascending);
  void RemoveAllFields() { m_fields.clear(); }
  // Replaces the fields by those the references name, in order; a name that
  // fails ends it, keeping the fields added before.
  void SetFields(const FieldRefList& fields);
  // Appends one new reference (no parent) per key field, named as the
  // descriptor names the field now.
  void CopyFields(FieldRefList& fields) const;

  // The order of two keys by shape, never by names: 1 when this key has fewer
  // fields, -1 when more; else, at the first key field whose types differ, the
  // order of the type names (CpxTupleField::Compare; logs "tuple fields do not
  // match"), or whose orders differ, 1 when this one is ascending and -1 when
  // descending (logs "tuple field sort orders do not match"); else 0. Keys
  // with fields need their descriptors.
  int Compare(PtrView<const CpxTupleKey> other) const;

  // QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Tuple Descriptor") without descriptor;
  // when the descriptor is not valid, its exception is thrown on with
  // QZ_SERVER_OBJECT_IS_NOT_VALID ("Tuple Key") added. Fields are not checked.
  void EnsureValid() const override;

 protected:
  // Needs the parent: "TupleDescriptorRef" is looked up through it.
  void DoReadAttributes(XmlReaderContext& context) override;
  // The "FieldRef" children; any other element fails.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  static XmlQName TupleDescriptorRefAttribute() { return XmlQName("TupleDescriptorRef", "", ""); }
  static const char* OrderText(bool ascending) { return ascending ? "ASC" : "DESC"; }

  Ptr<const TupleDescriptorType> m_descriptor;
  KeyFields m_fields;
};

// ---- The field reference

template <class Types>
void CpxTupleKey<Types>::CpxTupleKeyFieldRef::DoReadAttributes(XmlReaderContext& context) {
  FieldSimple::DoReadAttributes(context);
  m_name = context.ReadRequiredAttribute(XmlQName("Name", "", ""));
  const std::string order = context.ReadAttribute(XmlQName("Order", "", ""), "ASC");
  if (CaseInsensitiveEqual(order, "ASC") || CaseInsensitiveEqual(order, "ASCENDING")) {
    m_ascending = true;
  } else if (CaseInsensitiveEqual(order, "DESC") || CaseInsensitiveEqual(order, "DESCENDING")) {
    m_ascending = false;
  } else {
    QZ_LOG_THROW(this, "Invalid value '{Value}' for attribute 'Order'", Error) { log["Value"] = order; }
  }
}

template <class Types>
void CpxTupleKey<Types>::CpxTupleKeyFieldRef::DoWriteAttributes(XmlWriterContext& context) const {
  FieldSimple::DoWriteAttributes(context);
  context.WriteRequiredAttribute(XmlQName("Name", "", ""), m_name);
  context.WriteAttribute(XmlQName("Order", "", ""), OrderText(m_ascending));
}

// ---- The key

template <class Types>
PtrView<const typename Types::TupleDescriptorType> CpxTupleKey<Types>::GetTupleDescriptor() const {
  if (!m_descriptor) {
    QZ_LOG_THROW(this, "tuple descriptor is not set", Error) {}
  }
  return PtrView<const TupleDescriptorType>(m_descriptor.Get());
}

template <class Types>
PtrView<const CpxTupleField> CpxTupleKey<Types>::GetField(unsigned int i) const {
  return PtrView<const CpxTupleField>(GetTupleDescriptor()->GetTupleFieldObject(m_fields[i].first));
}

template <class Types>
void CpxTupleKey<Types>::AddField(const std::string& name, bool ascending) {
  PtrView<const TupleDescriptorType> descriptor = GetTupleDescriptor();
  unsigned int position = 0;
  if (!descriptor->FindTupleFieldObjectPos(name, position)) {
    QZ_LOG_THROW(this, XmlObject::msg_cant_find_named_object, Error) { log["name"] = name; }
  }
  m_fields.push_back(KeyField(position, ascending));
}

template <class Types>
void CpxTupleKey<Types>::SetFields(const FieldRefList& fields) {
  m_fields.clear();
  m_fields.reserve(fields.GetSize());
  for (unsigned int i = 0; i < fields.GetSize(); ++i) {
    const auto& field = fields.GetObjectByPos(i);
    AddField(field->GetName(), field->IsAscending());
  }
}

template <class Types>
void CpxTupleKey<Types>::CopyFields(FieldRefList& fields) const {
  GetTupleDescriptor();
  for (unsigned int i = 0; i < GetFieldsSize(); ++i) {
    fields.AddObject(Ptr<CpxTupleKeyFieldRef>(new CpxTupleKeyFieldRef(GetField(i)->GetName(), m_fields[i].second)));
  }
}

template <class Types>
int CpxTupleKey<Types>::Compare(PtrView<const CpxTupleKey> other) const {
  const unsigned int mine = GetFieldsSize();
  const unsigned int theirs = other->GetFieldsSize();
  if (mine != theirs) return mine < theirs ? 1 : -1;
  for (unsigned int i = 0; i < mine; ++i) {
    PtrView<const CpxTupleField> field = GetField(i);
    PtrView<const CpxTupleField> otherField = other->GetField(i);
    const int order = field->Compare(otherField);
    if (order != 0) {
      QZ_LOG(this, "tuple fields do not match", Info) {
        log["field_pos"] = i;
        log["field"] = field->GetName();
        log["other_field"] = otherField->GetName();
      }
      return order;
    }
    const bool ascending = m_fields[i].second;
    if (ascending != other->m_fields[i].second) {
      QZ_LOG(this, "tuple field sort orders do not match", Info) {
        log["field_pos"] = i;
        log["field"] = field->GetName();
        log["order"] = OrderText(ascending);
        log["other_order"] = OrderText(!ascending);
      }
      return ascending ? 1 : -1;
    }
  }
  return 0;
}

template <class Types>
void CpxTupleKey<Types>::EnsureValid() const {
  if (!m_descriptor) {
    QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Tuple Descriptor"; }
  }
  try {
    m_descriptor->EnsureValid();
  } catch (ExceptionType& e) {
    // Added to the descriptor's exception, which goes on with both.
    QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, false) { log["ObjectType"] = "Tuple Key"; }
    throw;
  }
}

template <class Types>
void CpxTupleKey<Types>::DoReadAttributes(XmlReaderContext& context) {
  Simple::DoReadAttributes(context);
  ObjectsLocatorType* parent = this->GetParent();
  const std::string name = context.ReadRequiredAttribute(TupleDescriptorRefAttribute());
  PtrView<TupleDescriptorType> descriptor = parent->FindTupleDescriptor(name);
  if (!descriptor) {
    QZ_LOG_THROW(this, "can't find tuple descriptor", Error) { log["name"] = name; }
  }
  SetTupleDescriptor(descriptor);
}

template <class Types>
void CpxTupleKey<Types>::DoReadContent(XmlReaderContext& context) {
  Simple::DoReadContent(context);
  FieldRefList fields;
  if (!context.IsEndElement(GetElementName())) fields.ReadList(context, nullptr);
  SetFields(fields);
}

template <class Types>
void CpxTupleKey<Types>::DoWriteAttributes(XmlWriterContext& context) const {
  Simple::DoWriteAttributes(context);
  context.WriteRequiredAttribute(TupleDescriptorRefAttribute(), GetTupleDescriptor()->GetName());
}

template <class Types>
void CpxTupleKey<Types>::DoWriteContent(XmlWriterContext& context) const {
  Simple::DoWriteContent(context);
  FieldRefList fields;
  CopyFields(fields);
  fields.WriteList(context);
}

extern template class QZ_XML_PARSER_EXPORT CpxTupleKey<CpxExpressionTypes_Basic>;

}  // namespace qz

#endif
