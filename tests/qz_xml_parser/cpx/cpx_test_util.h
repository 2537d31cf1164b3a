#ifndef QZ_TESTS_QZ_XML_PARSER_CPX_CPX_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_CPX_CPX_TEST_UTIL_H

// Helpers of the plan document tests: the basic classes and a small plan
// built in memory.

#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_xml_parser/cpx/cpx_adapter.h"

namespace qz_cpx_test {

using Types = qz::CpxParserTypes_Basic;
using Program = qz::CpxProgram<Types>;
using Module = qz::CpxModule<Types>;
using Stream = qz::CpxModuleStream<Types>;
using Connection = qz::CpxModuleStreamConnection<Types>;
using Adapter = qz::CpxAdapter<qz::CpxAdapterTypes_Basic>;
using Descriptor = qz::CpxTupleDescriptor_Basic;

inline qz::ValueType Text(const std::string& text) {
  qz::ValueType value;
  value.SetValue(text);
  return value;
}

// The workspace ws1 holds the program P: the descriptor "Schema1", the
// adapter M ("csv") whose stream S uses it and has the input connection in1.
struct SmallPlan {
  qz::Ptr<Program> program;
  qz::Ptr<Descriptor> descriptor;
  qz::Ptr<Adapter> adapter;
  qz::Ptr<Stream> stream;
  qz::Ptr<Connection> connection;

  SmallPlan() : program(new Program("P")), descriptor(new Descriptor("Schema1")) {
    program->SetWorkspaceName("ws1");
    program->GetTupleDescriptors().AddObject(descriptor);
    adapter = qz::Ptr<Adapter>(new Adapter("M", program.Get(), Adapter::GetAdapterXsiType()));
    adapter->SetAdapterType("csv");
    program->AddModule(qz::PtrView<Module>(adapter.Get()));
    stream = qz::Ptr<Stream>(new Stream("S", adapter.Get()));
    stream->SetTupleDescriptor(qz::PtrView<const Descriptor>(descriptor.Get()));
    adapter->GetStreams().AddObject(stream);
    connection = qz::Ptr<Connection>(new Connection("in1", stream.Get()));
    connection->SetConnectionURI("/Stream/ws1/Top/trades");
    stream->GetStreamConnections().AddObject(connection);
  }
};

// The program as written with the writer options set (to "true").
inline std::string WrittenWith(const Program& program, const std::vector<const char*>& options) {
  std::string text;
  {
    qz::XmlWriterContext writer(text, "out");
    for (const char* option : options) writer.SetOption(option, "true");
    program.XmlWrite(writer);
    writer.Close();
  }
  return text;
}

// Each message of the exception as "text" (placeholders filled), in order.
inline std::vector<std::string> Messages(const qz::ExceptionType& e) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *e.GetMessageList()) {
    const std::string text = message.WriteMessage(qz::LogMessageDetailsLevel::Brief);
    texts.push_back(text.substr(text.find(": ") + 2));
  }
  return texts;
}

}  // namespace qz_cpx_test

#endif
