#ifndef QZ_TESTS_QZ_XML_PARSER_CPX_PRIMITIVES_PRIMITIVES_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_CPX_PRIMITIVES_PRIMITIVES_TEST_UTIL_H

// Plans of the primitive tests: a program ws1/P whose query processor Q has
// module streams and the descriptors
//   In     Symbol string, Size long, Wait day-to-second interval
//   Other  N integer
//   Bool   B boolean
//   Int    I integer
// and the primitives given as XML.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_program.h"
#include "common/qz_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz_primitive_test {

using QpTypes = qz::CpxQueryProcessorTypes_Basic;
using QueryProcessor = qz::CpxQueryProcessor<QpTypes>;
using Primitive = qz::CpxPrimitive<QpTypes>;
using qz_cpx_test::Program;

// Three module streams: S (MaxDelay 100), Z (no delay) and T (server
// timestamp, OutOfOrderDelay 5), all of In.
inline std::string PlanText(const std::string& primitives) {
  return "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
         "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo>"
         "<TupleDescriptors>"
         "<TupleDescriptor Name=\"In\"><Field Name=\"Symbol\" xsi:type=\"StringFieldType\"/>"
         "<Field Name=\"Size\" xsi:type=\"LongFieldType\"/><Field Name=\"Wait\" xsi:type=\"IntervalD2SFieldType\"/>"
         "</TupleDescriptor>"
         "<TupleDescriptor Name=\"Other\"><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
         "<TupleDescriptor Name=\"Bool\"><Field Name=\"B\" xsi:type=\"BooleanFieldType\"/></TupleDescriptor>"
         "<TupleDescriptor Name=\"Int\"><Field Name=\"I\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
         "</TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\">"
         "<Streams><Stream Name=\"S\" TupleDescriptorRef=\"In\" MaxDelay=\"100\"/>"
         "<Stream Name=\"Z\" TupleDescriptorRef=\"In\"/>"
         "<Stream Name=\"T\" TupleDescriptorRef=\"In\" SetServerTimestamp=\"true\" OutOfOrderDelay=\"5\"/>"
         "</Streams><Primitives>" +
         primitives + "</Primitives></Module></Modules></Program>";
}

// Slot lists: `in` and `out` name descriptors, one slot each ("" for none).
inline std::string Slots(const std::vector<std::string>& in, const std::vector<std::string>& out) {
  std::string text;
  if (!in.empty()) {
    text += "<InputSlots>";
    for (size_t i = 0; i < in.size(); ++i) {
      text += "<Slot Name=\"i" + std::to_string(i) + "\" TupleDescriptorRef=\"" + in[i] + "\"/>";
    }
    text += "</InputSlots>";
  }
  if (!out.empty()) {
    text += "<OutputSlots>";
    for (size_t i = 0; i < out.size(); ++i) {
      text += "<Slot Name=\"o" + std::to_string(i) + "\" TupleDescriptorRef=\"" + out[i] + "\"/>";
    }
    text += "</OutputSlots>";
  }
  return text;
}

// An expression context with the given output descriptor (a copy of one of
// the plan's, by its XML).
inline std::string Context(const std::string& outputDescriptorXml) {
  return "<ExpressionContext Name=\"expression_context\"><OutputTuples>" + outputDescriptorXml +
         "</OutputTuples></ExpressionContext>";
}

// The shredder plans: a program ws1/P with the descriptors In (Id integer,
// Doc xml) and Out (Id integer, Item string), and the primitives given as XML.
inline std::string ShredderPlanText(const std::string& primitives) {
  return "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
         "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo><TupleDescriptors>"
         "<TupleDescriptor Name=\"In\"><Field Name=\"Id\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"Doc\" xsi:type=\"XmlFieldType\"/></TupleDescriptor>"
         "<TupleDescriptor Name=\"Out\"><Field Name=\"Id\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"Item\" xsi:type=\"StringFieldType\"/></TupleDescriptor>"
         "</TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\"><Primitives>" +
         primitives + "</Primitives></Module></Modules></Program>";
}

inline qz::Ptr<Program> ReadPlan(const std::string& text) {
  qz::Ptr<Program> program(new Program());
  program->XmlReadFromBuffer(text, "plan.zqx");
  return program;
}

inline qz::PtrView<QueryProcessor> Qp(const qz::Ptr<Program>& program) {
  return qz::PtrView<QueryProcessor>(dynamic_cast<QueryProcessor*>(program->GetModule("Q").Get()));
}

// "<code> <text>" of a catalogue message, the bare text of a plain one, with
// the placeholders filled.
inline std::string Line(const qz::LogMessage& message) {
  const std::string text = qz_test::FilledText(message);
  return message.HasErrorCode()
             ? std::to_string(message.GetSite()->GetDefinition()->GetMessageCode()) + " " + text
             : text;
}

// The exception's messages, innermost first.
inline std::vector<std::string> Chain(const qz::ExceptionType& e) {
  std::vector<std::string> lines;
  for (const qz::LogMessage& message : *e.GetMessageList()) lines.push_back(Line(message));
  return lines;
}

// With `chain` empty the call must pass; otherwise it must throw an
// exception whose messages are `chain`, which is given back.
inline qz::ExceptionType ExpectChain(const std::function<void()>& call, const std::vector<std::string>& chain) {
  if (chain.empty()) {
    EXPECT_EQ(qz_test::FailureOf(call), "no failure");
    return qz::ExceptionType();
  }
  qz::ExceptionType e = qz_test::Thrown(call);
  EXPECT_EQ(Chain(e), chain);
  return e;
}

}  // namespace qz_primitive_test

#endif
