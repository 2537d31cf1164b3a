#ifndef QZ_XML_PARSER_EXPRESSION_CPX_TUPLE_FIELD_REF_H
#define QZ_XML_PARSER_EXPRESSION_CPX_TUPLE_FIELD_REF_H

// A tuple field reference: one parameter of an expression operator, naming a
// field of one of the tuples its context declares. Five kinds, one per list of
// descriptors of a context:
//
//   CpxInputTupleFieldRef      "InputTupleFieldRefType"      input tuples
//   CpxOutputTupleFieldRef     "OutputTupleFieldRefType"     output tuples
//   CpxConstantTupleFieldRef   "ConstantTupleFieldRefType"   constant tuples
//   CpxTemporaryTupleFieldRef  "TemporaryTupleFieldRefType"  temporary tuples
//   CpxVariableTupleFieldRef   "VariableTupleFieldRefType"   variable tuples
//
//   <TupleFieldRef xsi:type="InputTupleFieldRefType" TupleRef="Orders" FieldRef="Price"/>
//
// In memory a reference holds two positions: the descriptor's in the kind's
// list and the field's in that descriptor. Reading resolves the names at once
// (ASCII case ignored) against the descriptors the context has already read;
// writing names what the positions designate, spelled as declared. Positions
// are never adjusted when the lists change later, and positions set directly
// are not checked until names are asked for. A reference never set designates
// field 0 of tuple 0.
//
// A reference reaches its descriptors through its parent operator and that
// operator's context, at each use; it owns nothing it refers to.
//
// Templates over a type bundle (cpx_expression_types.h); the library exports
// the instances over CpxExpressionTypes_Basic (cpx_expression.h).
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "parent object is not set"   no operator, or an operator without context
//   "can't find named object"    a tuple or field name that does not resolve ("name")
//   "can't find descriptor"      names asked for a tuple position past the list ("pos", "size")
//   "index out of range"         names asked for a field position past the descriptor ("index")
//   "can't create object with given xsi type"
//                                CreateFromFactory: no kind under that type ("ns_uri", "local_name")
// A failed SetTupleFieldRef keeps both positions.
//
// Threads: no lock; one thread at a time uses a reference and its lists.

#include <cstdint>
#include <string>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"

namespace qz {

// The reference factory of a bundle: reference type -> kind, made from the
// parent operator and the type read.
template <class Types>
using CpxTupleFieldRefFactory =
    Factory_2<CpxTupleFieldRef<Types>, XmlQName, const Alias<typename Types::ExpressionOperatorType>&, const XmlQName&,
              NoOpMutex>;

template <class Types>
struct FactoryOf<CpxTupleFieldRef<Types>, XmlQName> {
  using type = CpxTupleFieldRefFactory<Types>;
};

template <class Types>
class CpxTupleFieldRef
    : public XmlSimpleObject<CpxTupleFieldRef<Types>, typename Types::ExpressionOperatorType, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxTupleFieldRef<Types>, typename Types::ExpressionOperatorType, XmlPtrObject>;

 public:
  using OperatorType = typename Types::ExpressionOperatorType;
  using ContextType = typename Types::ExpressionContextType;
  using TupleDescriptorType = typename Types::TupleDescriptorType;
  using TupleDescriptorList =
      XmlNamedObjectsList<TupleDescriptorType, AliasTarget, XmlPtrObject,
                          XmlNamedObjectsList_Traits<TupleDescriptorType, AliasTarget, XmlPtrObject>>;

  // No type (an empty name); positions 0 and 0.
  explicit CpxTupleFieldRef(const Alias<OperatorType>& parent = Alias<OperatorType>()) : Simple(parent) {}
  CpxTupleFieldRef(const Alias<OperatorType>& parent, const XmlQName& type) : Simple(parent), m_type(type) {}
  // The same parent, type and positions.
  CpxTupleFieldRef(const CpxTupleFieldRef& other)
      : MultyThreadObject(),
        PtrTarget_MT(),
        AliasTarget(),
        Simple(other),
        m_type(other.m_type),
        m_tuple_pos(other.m_tuple_pos),
        m_field_pos(other.m_field_pos) {}
  CpxTupleFieldRef& operator=(const CpxTupleFieldRef& other) {
    Simple::operator=(other);
    m_type = other.m_type;
    m_tuple_pos = other.m_tuple_pos;
    m_field_pos = other.m_field_pos;
    return *this;
  }

  // "TupleFieldRef" in the CPX namespace.
  static XmlQName GetElementName() { return XmlQName("TupleFieldRef", GetCpxNamespaceUri(), ""); }

  // The kind registered under the type in the bundle's reference factory, with
  // the parent and the type; throws "can't create object with given xsi type"
  // when none is (or the factory does not exist yet).
  static Ptr<CpxTupleFieldRef> CreateFromFactory(const Alias<OperatorType>& parent, const XmlQName& type);

  XmlQName GetXsiType() const { return m_type; }

  uint32_t GetTuplePos() const { return m_tuple_pos; }
  uint32_t GetTupleFieldPos() const { return m_field_pos; }
  // Stored as given, unchecked.
  void SetTupleFieldRef(uint32_t tuplePos, uint32_t fieldPos) {
    m_tuple_pos = tuplePos;
    m_field_pos = fieldPos;
  }
  // Resolves the names (ASCII case ignored) in the kind's list and stores both
  // positions; throws "can't find named object" with the name that failed.
  void SetTupleFieldRef(const std::string& tupleName, const std::string& fieldName);
  // The names the positions designate, as declared. Throws "can't find
  // descriptor" or "index out of range"; the tuple name is already filled
  // when the field fails.
  void GetTupleFieldPos(std::string& tupleName, std::string& fieldName) const;

  // The context of the operator that holds the reference; throws "parent
  // object is not set" when either link is empty.
  PtrView<ContextType> GetContext() const { return PtrView<ContextType>(this->GetParent()->GetParent()); }
  // The context's descriptor list of the reference's kind.
  virtual TupleDescriptorList& GetTupleDescriptors() const = 0;

 protected:
  ~CpxTupleFieldRef() override = default;

  // "FieldRef", then "TupleRef" (both required), then the names are resolved.
  void DoReadAttributes(XmlReaderContext& context) override;
  // xsi:type, "TupleRef", "FieldRef".
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  static XmlQName TupleRefAttribute() { return XmlQName("TupleRef", "", ""); }
  static XmlQName FieldRefAttribute() { return XmlQName("FieldRef", "", ""); }

  XmlQName m_type;
  uint32_t m_tuple_pos = 0;
  uint32_t m_field_pos = 0;
};

// The five kinds differ only in their type name and the list they choose.
// Each derives from the bundle's reference class, so a bundle whose reference
// class adds operations of its own (the runtime's) reaches them in every kind.
#define QZ_TUPLE_FIELD_REF_KIND(Class, TypeGetter, localName, ListGetter)                                          \
  template <class Types>                                                                                           \
  class Class : public Types::TupleFieldRefType {                                                                  \
   public:                                                                                                         \
    using OperatorType = typename Types::ExpressionOperatorType;                                                   \
    using TupleDescriptorList = typename CpxTupleFieldRef<Types>::TupleDescriptorList;                             \
                                                                                                                   \
    explicit Class(const Alias<OperatorType>& parent = Alias<OperatorType>(), const XmlQName& type = TypeGetter()) \
        : Types::TupleFieldRefType(parent, type) {}                                                                \
                                                                                                                   \
    static XmlQName TypeGetter() { return XmlQName(localName, GetCpxNamespaceUri(), ""); }                         \
    TupleDescriptorList& GetTupleDescriptors() const override { return this->GetContext()->ListGetter(); }         \
                                                                                                                   \
   protected:                                                                                                      \
    ~Class() override = default;                                                                                   \
  };

QZ_TUPLE_FIELD_REF_KIND(CpxInputTupleFieldRef, GetInputTupleFieldRefType, "InputTupleFieldRefType",
                        GetInputTupleDescriptors)
QZ_TUPLE_FIELD_REF_KIND(CpxOutputTupleFieldRef, GetOutputTupleFieldRefType, "OutputTupleFieldRefType",
                        GetOutputTupleDescriptors)
QZ_TUPLE_FIELD_REF_KIND(CpxConstantTupleFieldRef, GetConstantTupleFieldRefType, "ConstantTupleFieldRefType",
                        GetConstantTupleDescriptors)
QZ_TUPLE_FIELD_REF_KIND(CpxTemporaryTupleFieldRef, GetTemporaryTupleFieldRefType, "TemporaryTupleFieldRefType",
                        GetTemporaryTupleDescriptors)
QZ_TUPLE_FIELD_REF_KIND(CpxVariableTupleFieldRef, GetVariableTupleFieldRefType, "VariableTupleFieldRefType",
                        GetVariableTupleDescriptors)

#undef QZ_TUPLE_FIELD_REF_KIND

// ---- Definitions

template <class Types>
Ptr<CpxTupleFieldRef<Types>> CpxTupleFieldRef<Types>::CreateFromFactory(const Alias<OperatorType>& parent,
                                                                        const XmlQName& type) {
  CpxTupleFieldRef* reference = nullptr;
  if (auto* factory = CpxTupleFieldRefFactory<Types>::Get()) reference = factory->Create(type, parent, type);
  if (reference == nullptr) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
      log["ns_uri"] = type.GetNsUri();
      log["local_name"] = type.GetLocalName();
    }
  }
  return Ptr<CpxTupleFieldRef>(reference);
}

template <class Types>
void CpxTupleFieldRef<Types>::SetTupleFieldRef(const std::string& tupleName, const std::string& fieldName) {
  const TupleDescriptorList& descriptors = GetTupleDescriptors();
  unsigned int tuplePos = 0;
  if (!descriptors.FindObjectPosByName(tupleName, tuplePos)) {
    QZ_LOG_THROW(this, XmlObject::msg_cant_find_named_object, Error) { log["name"] = tupleName; }
  }
  unsigned int fieldPos = 0;
  if (!descriptors.GetObjectByPos(tuplePos)->FindTupleFieldObjectPos(fieldName, fieldPos)) {
    QZ_LOG_THROW(this, XmlObject::msg_cant_find_named_object, Error) { log["name"] = fieldName; }
  }
  SetTupleFieldRef(tuplePos, fieldPos);
}

template <class Types>
void CpxTupleFieldRef<Types>::GetTupleFieldPos(std::string& tupleName, std::string& fieldName) const {
  const TupleDescriptorList& descriptors = GetTupleDescriptors();
  if (m_tuple_pos >= descriptors.GetSize()) {
    QZ_LOG_THROW(this, "can't find descriptor", Error) {
      log["pos"] = m_tuple_pos;
      log["size"] = descriptors.GetSize();
    }
  }
  const auto& descriptor = descriptors.GetObjectByPos(m_tuple_pos);
  tupleName = descriptor->GetName();
  if (m_field_pos >= descriptor->GetFieldsNumber()) {
    QZ_LOG_THROW(this, XmlObject::msg_index_out_of_range, Error) { log["index"] = m_field_pos; }
  }
  fieldName = descriptor->GetFieldNameByPos(m_field_pos);
}

template <class Types>
void CpxTupleFieldRef<Types>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoReadAttributes(context);
  const std::string fieldName = context.ReadRequiredAttribute(FieldRefAttribute());
  const std::string tupleName = context.ReadRequiredAttribute(TupleRefAttribute());
  SetTupleFieldRef(tupleName, fieldName);
}

template <class Types>
void CpxTupleFieldRef<Types>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteAttributes(context);
  context.WriteXsiType(m_type);
  std::string tupleName;
  std::string fieldName;
  GetTupleFieldPos(tupleName, fieldName);
  context.WriteRequiredAttribute(TupleRefAttribute(), tupleName);
  context.WriteRequiredAttribute(FieldRefAttribute(), fieldName);
}

}  // namespace qz

#endif
