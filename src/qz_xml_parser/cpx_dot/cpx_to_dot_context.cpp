// The plan's DOT drawing.
#include "qz_xml_parser/cpx_dot/cpx_to_dot_context.h"

#include <cstdio>

#include "qz_system/cpl_cpx_uris.h"
#include "qz_xml_parser/cpl/cpl_cpx_directory.h"
#include "qz_xml_parser/cpx_primitive_stream/cpx_primitive_stream.h"

namespace qz {

namespace {

using StreamPrimitive = CpxPrimitive_Stream<CpxQueryProcessorTypes_Basic>;
using StreamConnection = CpxModuleStreamConnection<CpxParserTypes_Basic>;

}  // namespace

CpxToDotContext::CpxToDotContext(std::ostream& out) : m_out(out) {}

std::string CpxToDotContext::Quoted(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted += "\\\"";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c != '\\') {
      quoted += c;
    } else if (i + 1 < text.size() && text[i + 1] != '"' && text[i + 1] != '\n') {
      // An escape of DOT's own (the kinds' "\n", "\\"): kept whole.
      quoted += c;
      quoted += text[++i];
    } else {
      // A backslash that would escape the closing or an escaped quote.
      quoted += "\\\\";
    }
  }
  return quoted;
}

std::string CpxToDotContext::GetNextName(const std::string& key) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "d%04x", static_cast<unsigned int>(m_counter));
  ++m_counter;
  std::string& name = m_names[key];
  name = buffer;
  return name;
}

std::string CpxToDotContext::FindName(const std::string& key) const {
  auto found = m_names.find(key);
  return found == m_names.end() ? std::string() : found->second;
}

void CpxToDotContext::WriteLine(const std::string& line) {
  m_out << line << '\n';
  m_out.flush();
}

void CpxToDotContext::PrintDotProgram(PtrView<const Program> program) {
  const std::string graph = GetNextName("/Program/" + program->GetName());
  WriteLine("digraph " + graph + " {");
  WriteLine("  label=\"" + Quoted(program->GetName()) + "\";");
  const auto& modules = program->GetConstModules();
  for (unsigned int i = 0; i < modules.GetSize(); ++i) {
    const auto& module = modules.GetObjectByPos(i);
    WriteLine("  subgraph cluster_" + GetNextName(module->GetFullName()) + " {");
    if (const auto* processor = dynamic_cast<const QueryProcessor*>(module.Get())) {
      PrintDotQueryProcessor(PtrView<const QueryProcessor>(processor));
    } else if (const auto* adapter = dynamic_cast<const Adapter*>(module.Get())) {
      PrintDotAdapter(PtrView<const Adapter>(adapter));
    }
    WriteLine("  }");
  }
  if (program->GetDirectory().Get() != nullptr) PrintStreamEdges(*program);
  WriteLine("}");
}

void CpxToDotContext::PrintStreamEdges(const Program& program) {
  const auto& directory = *program.GetDirectory();
  const auto& modules = program.GetConstModules();
  for (unsigned int i = 0; i < modules.GetSize(); ++i) {
    const auto& streams = modules.GetObjectByPos(i)->GetConstStreams();
    for (unsigned int j = 0; j < streams.GetSize(); ++j) {
      const auto& stream = streams.GetObjectByPos(j);
      const std::string node = FindName(stream->GetStreamHttpPath());
      if (node.empty()) continue;
      const auto& connections = stream->GetConstStreamConnections();
      for (unsigned int k = 0; k < connections.GetSize(); ++k) {
        const auto& connection = connections.GetObjectByPos(k);
        if (connection->GetConnectionType() == StreamConnection::Type_Slave) continue;
        CplStreamUri source;
        source.SetCplUri(connection->GetConnectionURI());
        CplCpxDirectory::StringsList mapped;
        if (!directory.FindCplStreamMapping(source.GetFullName(), mapped)) continue;
        for (const std::string& fullName : mapped) {
          CpxModuleStreamUri target;
          target.SetFullName(fullName);
          const std::string found = FindName(target.GetPath());
          if (found.empty()) continue;
          if (connection->GetConnectionDirection() == StreamConnection::Direction_Input) {
            WriteLine("  " + found + "->" + node + ";");
          } else if (connection->GetConnectionDirection() == StreamConnection::Direction_Output) {
            WriteLine("  " + node + "->" + found + ";");
          }
        }
      }
    }
  }
}

void CpxToDotContext::PrintDotQueryProcessor(PtrView<const QueryProcessor> processor) {
  const auto& primitives = processor->GetConstPrimitives();
  for (unsigned int i = 0; i < primitives.GetSize(); ++i) {
    PrintDotPrimitive(PtrView<const Primitive>(primitives.GetObjectByPos(i).Get()));
  }
  for (unsigned int i = 0; i < primitives.GetSize(); ++i) {
    PrintDotPrimitiveConnections(PtrView<const Primitive>(primitives.GetObjectByPos(i).Get()));
  }
  WriteLine("    label=\"" + Quoted(processor->GetName()) + "\";");
}

void CpxToDotContext::PrintDotPrimitive(PtrView<const Primitive> primitive) {
  const std::string node = GetNextName(primitive->GetFullName());
  std::string label;
  std::string attributes;
  primitive->GetDotRepresentation(label, attributes);
  if (primitive->GetXsiType() == StreamPrimitive::GetStreamType()) {
    const auto* stream = dynamic_cast<const StreamPrimitive*>(primitive.Get());
    if (stream != nullptr) m_names[stream->GetModuleStream()->GetStreamHttpPath()] = node;
  }
  WriteLine("    " + node + " [label=\"" + Quoted(label) + "\"," + attributes + "];");
}

void CpxToDotContext::PrintDotPrimitiveConnections(PtrView<const Primitive> primitive) {
  const std::string producer = FindName(primitive->GetFullName());
  const char* tail = primitive->IsProduceNegativeTuples() ? " arrowtail=\"odot\"" : "";
  const auto& slots = primitive->GetConstOutputSlots();
  for (unsigned int i = 0; i < slots.GetSize(); ++i) {
    const auto& connections = slots.GetObjectByPos(i)->GetConstSlotConnections();
    for (unsigned int j = 0; j < connections.GetSize(); ++j) {
      const auto& connection = connections.GetObjectByPos(j);
      const auto input = connection->GetInputPrimitive();
      // No consumer, no edge: there is nothing to draw it to.
      if (input.Get() == nullptr) continue;
      const std::string consumer = FindName(input->GetFullName());
      if (consumer.empty()) continue;
      std::string line = "    " + producer + "->" + consumer + "[label=\"" + Quoted(connection->GetName()) +
                         " (pr=" + std::to_string(connection->GetPriority()) +
                         ",tz=" + std::to_string(connection->GetTimezone()) + ")\"" + tail;
      if (input->IsConsumeNegativeTuples()) line += " arrowhead=\"dot\"";
      WriteLine(line + "];");
    }
  }
}

void CpxToDotContext::PrintDotAdapter(PtrView<const Adapter> adapter) {
  const auto& streams = adapter->GetConstStreams();
  for (unsigned int i = 0; i < streams.GetSize(); ++i) {
    PrintModuleStream(PtrView<const ModuleStream>(streams.GetObjectByPos(i).Get()));
  }
  WriteLine("    label=\"" + Quoted(adapter->GetName()) + "\";");
}

void CpxToDotContext::PrintModuleStream(PtrView<const ModuleStream> stream) {
  const std::string node = GetNextName(stream->GetStreamHttpPath());
  WriteLine("    " + node + " [label=\"" + Quoted(stream->GetName()) + "\",shape=ellipse];");
}

}  // namespace qz
