#ifndef QZ_TESTS_QZ_XML_PARSER_CPX_PRIMITIVES_WINDOW_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_CPX_PRIMITIVES_WINDOW_TEST_UTIL_H

// Plans of the window, joiner and deleter tests: a program ws1/P whose query
// processor Q has the descriptors
//   In     Symbol string, Size long, Wait day-to-second interval, At time
//   Other  N integer
//   L      Symbol string, Size long
//   R      Symbol string, Price long, Qty long
//   J5     L's fields then R's (the third named Symbol2);  J6  J5 and N integer;
//   J4     J5 without its last field;  JX  J5 with an integer third field
// and the primitives given as XML.

#include <string>

#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"

namespace qz_window_test {

using qz_primitive_test::Primitive;
using qz_primitive_test::QueryProcessor;
using WindowTypes = qz::CpxWindowPrimitiveTypes_Basic;
using Window = qz::CpxPrimitive_Window<WindowTypes>;
using Interval = qz::CpxWindowInterval<WindowTypes>;
using Index = qz::CpxWindowIndex_Basic;
using Key = qz::CpxTupleKey<qz::CpxExpressionTypes_Basic>;

inline std::string Field(const std::string& name, const std::string& type) {
  return "<Field Name=\"" + name + "\" xsi:type=\"" + type + "FieldType\"/>";
}

inline std::string WindowPlanText(const std::string& primitives) {
  const std::string l = Field("Symbol", "String") + Field("Size", "Long");
  const std::string r = Field("Symbol", "String") + Field("Price", "Long") + Field("Qty", "Long");
  const std::string joined = l + Field("Symbol2", "String") + Field("Price", "Long") + Field("Qty", "Long");
  return "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
         "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo><TupleDescriptors>"
         "<TupleDescriptor Name=\"In\">" +
         l + Field("Wait", "IntervalD2S") + Field("At", "Time") +
         "</TupleDescriptor>"
         "<TupleDescriptor Name=\"Other\">" +
         Field("N", "Integer") + "</TupleDescriptor><TupleDescriptor Name=\"L\">" + l +
         "</TupleDescriptor><TupleDescriptor Name=\"R\">" + r + "</TupleDescriptor><TupleDescriptor Name=\"J5\">" +
         joined + "</TupleDescriptor><TupleDescriptor Name=\"J6\">" + joined + Field("N", "Integer") +
         "</TupleDescriptor><TupleDescriptor Name=\"J4\">" + l + Field("Symbol2", "String") + Field("Price", "Long") +
         "</TupleDescriptor><TupleDescriptor Name=\"JX\">" + l + Field("Symbol2", "Integer") +
         Field("Price", "Long") + Field("Qty", "Long") +
         "</TupleDescriptor></TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\">"
         "<Primitives>" +
         primitives + "</Primitives></Module></Modules></Program>";
}

// One slot of each direction over the descriptor.
inline std::string SameSlots(const std::string& descriptor) {
  return "<InputSlots><Slot Name=\"i\" TupleDescriptorRef=\"" + descriptor +
         "\"/></InputSlots><OutputSlots><Slot Name=\"o\" TupleDescriptorRef=\"" + descriptor + "\"/></OutputSlots>";
}

// A window over the descriptor with the content after its slots.
inline std::string WindowXml(const std::string& name, const std::string& descriptor, const std::string& content) {
  return "<Primitive Name=\"" + name + "\" xsi:type=\"WindowPrimitiveType\">" + SameSlots(descriptor) + content +
         "</Primitive>";
}

inline std::string IntervalXml(const std::string& type, const std::string& attributes = "") {
  return "<Interval xsi:type=\"" + type + "WindowIntervalType\"" + (attributes.empty() ? "" : " ") + attributes +
         "/>";
}

inline std::string KeyXml(const std::string& descriptor, const std::string& fields) {
  std::string text = "<Key TupleDescriptorRef=\"" + descriptor + "\">";
  size_t start = 0;
  while (start <= fields.size()) {
    const size_t end = fields.find(',', start);
    text += "<FieldRef Name=\"" + fields.substr(start, end - start) + "\"/>";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text + "</Key>";
}

inline std::string IndexXml(const std::string& name, const std::string& key) {
  return "<Index Name=\"" + name + "\" xsi:type=\"EqualWindowIndexType\">" + key + "</Index>";
}

// A read plan and typed views of its primitives.
struct Plan {
  qz::Ptr<qz_primitive_test::Program> program;
  explicit Plan(const std::string& primitives)
      : program(qz_primitive_test::ReadPlan(WindowPlanText(primitives))) {}
  qz::PtrView<QueryProcessor> Qp() const { return qz_primitive_test::Qp(program); }
  template <class Kind>
  Kind* Get(const std::string& name) const {
    Kind* kind = dynamic_cast<Kind*>(Qp()->GetPrimitive(name).Get());
    EXPECT_NE(kind, nullptr) << name;
    return kind;
  }
  std::string Plain() const {
    std::string text;  // outlives the context, which may flush into it when it closes
    qz::XmlWriterContext context;
    context.SetOption("PlainText", "true");
    context.Open(text, "plan.zqx");
    Qp()->XmlWrite(context);
    context.Flush();
    context.Close();
    return text;
  }
};

}  // namespace qz_window_test

#endif
