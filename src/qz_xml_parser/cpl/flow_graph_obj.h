#ifndef QZ_XML_PARSER_CPL_FLOW_GRAPH_OBJ_H
#define QZ_XML_PARSER_CPL_FLOW_GRAPH_OBJ_H

// The position of one object of a module's flow diagram:
//
//   <FlowGraphObj Name="trades feed" x="12.500000" y="0.000000"/>
//
// The name is any non-empty text, compared byte for byte (the module's list
// keeps "trades" and "Trades" apart); "x" and "y" are always written, in the
// writer's text form of a double (lossless), and read as doubles defaulting
// to 0 ("The value '{Value}' is not expected for type 'float64'", then
// "Invalid element attribute value" for anything else). The element has no
// content. Nothing interprets the numbers.
//
// Shared through Ptr and never copied. No lock: used by one thread at a time
// with its document.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT FlowGraphObj
    : public XmlNamedObject<FlowGraphObj, AliasTarget, XmlPtrObject, XmlStringNameTraits,
                            XmlSimpleObject<FlowGraphObj, AliasTarget, XmlPtrObject>> {
 public:
  // x = y = 0; the name is not checked here.
  FlowGraphObj(const std::string& name, const Alias<AliasTarget>& parent);
  FlowGraphObj(const FlowGraphObj&) = delete;
  FlowGraphObj& operator=(const FlowGraphObj&) = delete;

  // "FlowGraphObj" in the CPL namespace.
  static XmlQName GetElementName();

  double GetX() const { return m_x; }
  double GetY() const { return m_y; }
  void SetX(double x) { m_x = x; }
  void SetY(double y) { m_y = y; }

 protected:
  ~FlowGraphObj() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  double m_x = 0;
  double m_y = 0;
};

}  // namespace qz

#endif
