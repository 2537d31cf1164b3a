// "qp": a plan whose query processors are written in plain form, so their
// primitives can be read in the golden cases. Besides the library's kinds, the
// primitive kind "TestPrimitiveType" is registered in this tool only.
#include <string>

#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {

using Types = qz::CpxQueryProcessorTypes_Basic;

class TestPrimitive : public qz::CpxPrimitive<Types> {
 public:
  TestPrimitive(const std::string& name, const qz::Alias<qz::CpxQueryProcessor<Types>>& parent,
                const qz::XmlQName& type)
      : qz::CpxPrimitive<Types>(name, parent, type) {}
  static qz::XmlQName GetTestType() { return qz::CpxElementName("TestPrimitiveType"); }
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = GetName();
    attributes = "shape=ellipse";
  }
};

class PlainProgram : public qz::CpxProgram<qz::CpxParserTypes_Basic> {
 public:
  void XmlWrite(qz::XmlWriterContext& context) const override {
    context.SetOption("PlainText", "true");
    qz::CpxProgram<qz::CpxParserTypes_Basic>::XmlWrite(context);
  }
};

const qz_doc_tool::KindRegistrar kQp("qp", [] { return qz::Ptr<qz::XmlPtrObject>(new PlainProgram()); });

}  // namespace

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>), TestPrimitive,
                         TestPrimitive::GetTestType())
