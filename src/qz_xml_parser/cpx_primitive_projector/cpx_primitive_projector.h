#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_PROJECTOR_CPX_PRIMITIVE_PROJECTOR_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_PROJECTOR_CPX_PRIMITIVE_PROJECTOR_H

// The projector ("ProjectorPrimitiveType"): a pure projection of its one
// input onto its one output. For every output field a field map names the
// input field it takes, or none:
//
//   <Primitive Name="P" xsi:type="ProjectorPrimitiveType">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <FieldMapList>                   only when there are field maps
//       <FieldMap InputTupleFieldRef="c" OutputTupleFieldRef="x"/>
//       <FieldMap InputTupleFieldRef="" OutputTupleFieldRef="y"/>
//     </FieldMapList>
//   </Primitive>
//
// Builders give the slots first, then add (or read) the field maps, which
// resolve their names against the slots' descriptors at that moment.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Projection Primitive", the full name) added last): the base check, one
// input slot (2207), one output slot (2208, PrimitiveName), as many field
// maps as output fields (2234), no output field mapped twice (2235, FieldType
// "output", the field's name; the second occurrence is reported). Input
// positions are not examined.
//
// Copies share the field maps (whose parent stays the source). Threads: no
// lock; one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_projector/cpx_primitive_field_map.h"
#include "qz_xml_parser/cpx_primitive_projector/cpx_projector_types.h"

namespace qz {

template <class Types>
class CpxPrimitive_Projector : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using Projector = typename Types::Projector;
  using FieldMap = typename Types::FieldMap;
  using FieldMapList =
      XmlPtrObjectsList<FieldMap, Projector, XmlPtrObject, XmlPtrObjectsList_Traits<FieldMap, Projector, XmlPtrObject>>;

  // No field maps.
  CpxPrimitive_Projector(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_Projector(const CpxPrimitive_Projector&) = default;
  CpxPrimitive_Projector& operator=(const CpxPrimitive_Projector&) = default;

  // "ProjectorPrimitiveType" and "FieldMapList" in the CPX namespace.
  static XmlQName GetProjectorType() { return CpxElementName("ProjectorPrimitiveType"); }
  static XmlQName GetFieldMapListName() { return CpxElementName("FieldMapList"); }

  const FieldMapList& GetFieldMapList() const { return m_field_maps; }

  // Appends a map set from the two names (input empty: none); when setting
  // fails the error is thrown on and the list stays as it was.
  void AddFieldMap(std::string inputFieldName, std::string outputFieldName) {
    Ptr<FieldMap> map(new FieldMap(Alias<Projector>(static_cast<Projector*>(this))));
    map->SetFieldMap(inputFieldName, outputFieldName);
    m_field_maps.AddObject(map);
  }

  // The input position feeding each output field, indexed by output position
  // (FieldMap::kNoInputField for none); one entry per field map. Complete for
  // a projector that passed EnsureValid; an output position at or past the
  // number of maps throws "index out of range" ("index").
  std::vector<uint32_t> GetMap() const {
    std::vector<uint32_t> map(m_field_maps.GetSize(), 0);
    for (unsigned int i = 0; i < m_field_maps.GetSize(); ++i) {
      const FieldMap& fieldMap = *m_field_maps.GetObjectByPos(i);
      const uint32_t output = fieldMap.GetOutputTupleFieldPos();
      if (output >= map.size()) {
        QZ_LOG_THROW(this, XmlObject::msg_index_out_of_range, Error) { log["index"] = output; }
      }
      map[output] = fieldMap.GetInputTupleFieldPos();
    }
    return map;
  }

  // The descriptors of the single input and output slot; another slot count
  // gives 2207 or 2208 (PrimitiveName: the full name, 1, the count).
  auto GetInputTupleDescriptor() const { return cpx_primitive::InputTupleDescriptor(*this); }
  auto GetOutputTupleDescriptor() const { return cpx_primitive::OutputTupleDescriptor(*this); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Projection Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, true);
      const auto& outputFields = GetOutputTupleDescriptor()->GetConstFields();
      const unsigned int outputs = outputFields.GetSize();
      const unsigned int maps = m_field_maps.GetSize();
      if (outputs != maps) {
        QZ_LOG_THROW(this, QZ_SERVER_PROJECTION_PRIMITIVE_WRONG_NUMBER_OF_FIELD_MAPPINGS, Error) {
          log["OutputFieldCount"] = outputs;
          log["MappingsCount"] = maps;
          log["PrimitiveName"] = this->GetFullName();
        }
      }
      // Pairs compared in place: a check allocates nothing unless it fails.
      for (unsigned int i = 1; i < maps; ++i) {
        const uint32_t output = m_field_maps.GetObjectByPos(i)->GetOutputTupleFieldPos();
        unsigned int j = 0;
        while (j < i && m_field_maps.GetObjectByPos(j)->GetOutputTupleFieldPos() != output) ++j;
        if (j == i) continue;
        const std::string fieldName = outputFields.GetObjectByPos(output)->GetName();
        QZ_LOG_THROW(this, QZ_SERVER_PROJECTION_PRIMITIVE_DUPLICATE_MAPPED_FIELD, Error) {
          log["FieldType"] = "output";
          log["FieldName"] = fieldName;
        }
      }
    });
  }

  // The name, drawn as a box.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=box";
  }

 protected:
  ~CpxPrimitive_Projector() override = default;

  // The base's content (ending with the slots), then the optional list.
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    if (context.IsStartElement(GetFieldMapListName())) {
      m_field_maps.XmlRead(context, static_cast<Projector*>(this), GetFieldMapListName());
    }
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    if (m_field_maps.GetSize() != 0) m_field_maps.XmlWrite(context, GetFieldMapListName());
  }

 private:
  FieldMapList m_field_maps;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitiveFieldMap<CpxProjectorPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Projector<CpxProjectorPrimitiveTypes_Basic>;

}  // namespace qz

#endif
