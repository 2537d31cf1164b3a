#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_PROJECTOR_CPX_PRIMITIVE_FIELD_MAP_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_PROJECTOR_CPX_PRIMITIVE_FIELD_MAP_H

// One field map of a projector: the output field it fills and the input
// field it takes the value from, or none.
//
//   <FieldMap InputTupleFieldRef="Price" OutputTupleFieldRef="LastPrice"/>
//   <FieldMap InputTupleFieldRef="" OutputTupleFieldRef="Note"/>
//
// Positions are kept, not names: names are resolved against the projector's
// single input and output slot descriptors when the map is set (by reading
// or by SetFieldMap), case ignored, and written back in the descriptor's
// spelling. "InputTupleFieldRef" absent or empty means no input field
// (kNoInputField) and is always written, empty for none.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "parent object is not set"     no projector to resolve or name fields
//   the projector's slot-count errors (2207, 2208)
//   "can't find named object"      a name the descriptor lacks ("name")
//   "index out of range"           writing a position past the fields ("index")
//   "can't read required attribute" "OutputTupleFieldRef" absent or empty
//
// Threads: no lock; one thread at a time.

#include <cstdint>
#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"

namespace qz {

template <class Types>
class CpxPrimitiveFieldMap
    : public XmlSimpleObject<CpxPrimitiveFieldMap<Types>, typename Types::Projector, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxPrimitiveFieldMap<Types>, typename Types::Projector, XmlPtrObject>;

 public:
  using Projector = typename Types::Projector;

  // The input position of an output field that no input field feeds.
  static constexpr uint32_t kNoInputField = 0xFFFFFFFFu;

  // Both positions start as kNoInputField, so a map never set names no field.
  explicit CpxPrimitiveFieldMap(const Alias<Projector>& parent = Alias<Projector>()) : Simple(parent) {}
  CpxPrimitiveFieldMap(const CpxPrimitiveFieldMap&) = default;
  CpxPrimitiveFieldMap& operator=(const CpxPrimitiveFieldMap&) = default;

  // "FieldMap" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("FieldMap"); }

  uint32_t GetInputTupleFieldPos() const { return m_input; }
  uint32_t GetOutputTupleFieldPos() const { return m_output; }

  // Resolves the input name (empty: none), then the output name. A failure
  // of the output name leaves the new input position stored.
  void SetFieldMap(const std::string& inputFieldName, const std::string& outputFieldName) {
    if (inputFieldName.empty()) {
      m_input = kNoInputField;
    } else {
      m_input = GetInputTupleFields().GetObjectPosByName(inputFieldName);
    }
    m_output = GetOutputTupleFields().GetObjectPosByName(outputFieldName);
  }

 protected:
  ~CpxPrimitiveFieldMap() override = default;

  const CpxTupleFieldList& GetInputTupleFields() const {
    return this->GetParent()->GetInputTupleDescriptor()->GetConstFields();
  }
  const CpxTupleFieldList& GetOutputTupleFields() const {
    return this->GetParent()->GetOutputTupleDescriptor()->GetConstFields();
  }

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadAttributes(context);
    const std::string output = context.ReadRequiredAttribute(OutputName());
    const std::string input = context.ReadAttribute(InputName(), std::string());
    SetFieldMap(input, output);
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteAttributes(context);
    std::string input;
    if (m_input != kNoInputField) input = GetInputTupleFields().GetObjectByPos(m_input)->GetName();
    const std::string output = GetOutputTupleFields().GetObjectByPos(m_output)->GetName();
    context.WriteAttribute(InputName(), input);
    context.WriteRequiredAttribute(OutputName(), output);
  }

 private:
  static XmlQName InputName() { return CpxAttributeName("InputTupleFieldRef"); }
  static XmlQName OutputName() { return CpxAttributeName("OutputTupleFieldRef"); }

  uint32_t m_input = kNoInputField;
  uint32_t m_output = kNoInputField;
};

}  // namespace qz

#endif
