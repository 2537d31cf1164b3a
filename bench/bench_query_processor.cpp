// Plans with a query processor holding a chain of N primitives (each joined
// to the next by one connection, N = 1,000 to 100,000): read, validate and
// write, plain and packed, beside a bare xmlTextReader pass over the plain
// file (the floor of any reader). Times grow linearly with N when nothing is
// quadratic; packed reading costs the plain read plus Base64, the key's XOR
// stream and inflating.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <string>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace {

using Types = qz::CpxQueryProcessorTypes_Basic;
using Program = qz::CpxProgram<qz::CpxParserTypes_Basic>;

// A pass-through primitive kind of the benchmark.
class PassPrimitive : public qz::CpxPrimitive<Types> {
 public:
  PassPrimitive(const std::string& name, const qz::Alias<qz::CpxQueryProcessor<Types>>& parent,
                const qz::XmlQName& type)
      : qz::CpxPrimitive<Types>(name, parent, type) {}
  static qz::XmlQName GetPassType() { return qz::CpxElementName("BenchPassPrimitiveType"); }
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = GetName();
    attributes.clear();
  }
};

}  // namespace

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>), PassPrimitive,
                         PassPrimitive::GetPassType())

namespace {

std::string Chain(int count) {
  std::string text =
      "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
      "<CompilerInfo><Item Name=\"Workspace\">ws</Item></CompilerInfo><Modules>"
      "<Module Name=\"Q\" xsi:type=\"QueryProcessorType\"><TupleDescriptors><TupleDescriptor Name=\"S\">"
      "<Field Name=\"A\" xsi:type=\"IntegerFieldType\"/><Field Name=\"B\" xsi:type=\"StringFieldType\"/>"
      "</TupleDescriptor></TupleDescriptors><Primitives>";
  for (int i = 0; i < count; ++i) {
    text += "<Primitive Name=\"P";
    text += std::to_string(i);
    text += "\" xsi:type=\"BenchPassPrimitiveType\">";
    if (i > 0) {
      text += "<InputSlots><Slot Name=\"In\" TupleDescriptorRef=\"S\"><Connection Name=\"c" + std::to_string(i) +
              "\" PrimitiveRef=\"P" + std::to_string(i - 1) + "\" SlotRef=\"Out\"/></Slot></InputSlots>";
    }
    if (i + 1 < count) {
      text += "<OutputSlots><Slot Name=\"Out\" TupleDescriptorRef=\"S\"><Connection Name=\"c" +
              std::to_string(i + 1) + "\" PrimitiveRef=\"P" + std::to_string(i + 1) +
              "\" SlotRef=\"In\"/></Slot></OutputSlots>";
    }
    text += "</Primitive>";
  }
  return text + "</Primitives></Module></Modules></Program>";
}

std::string Write(const Program& program, bool plain) {
  std::string text;
  qz::XmlWriterContext context;
  if (plain) context.SetOption("PlainText", "true");
  context.Open(text, "plan.zqx");
  program.XmlWrite(context);
  context.Close();
  return text;
}

qz::Ptr<Program> Read(const std::string& text) {
  qz::Ptr<Program> program(new Program());
  program->XmlReadFromBuffer(text, "plan.zqx");
  return program;
}

void SetCounters(benchmark::State& state, const std::string& text) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["ns_per_primitive"] = benchmark::Counter(
      static_cast<double>(state.iterations() * state.range(0)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BareReaderPlain(benchmark::State& state) {
  const std::string text = Chain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "plan.zqx", nullptr, 0);
    int nodes = 0;
    while (xmlTextReaderRead(reader) == 1) ++nodes;
    xmlFreeTextReader(reader);
    benchmark::DoNotOptimize(nodes);
  }
  SetCounters(state, text);
}

void BM_ReadPlain(benchmark::State& state) {
  const std::string text = Chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Read(text));
  SetCounters(state, text);
}

void BM_ReadPacked(benchmark::State& state) {
  const std::string text = Write(*Read(Chain(static_cast<int>(state.range(0)))), false);
  for (auto _ : state) benchmark::DoNotOptimize(Read(text));
  SetCounters(state, text);
}

void BM_Validate(benchmark::State& state) {
  qz::Ptr<Program> program = Read(Chain(static_cast<int>(state.range(0))));
  for (auto _ : state) program->EnsureValid();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WritePlain(benchmark::State& state) {
  qz::Ptr<Program> program = Read(Chain(static_cast<int>(state.range(0))));
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(text = Write(*program, true));
  SetCounters(state, text);
}

void BM_WritePacked(benchmark::State& state) {
  qz::Ptr<Program> program = Read(Chain(static_cast<int>(state.range(0))));
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(text = Write(*program, false));
  SetCounters(state, text);
}

#define QZ_CHAIN_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BareReaderPlain) QZ_CHAIN_SIZES;
BENCHMARK(BM_ReadPlain) QZ_CHAIN_SIZES;
BENCHMARK(BM_ReadPacked) QZ_CHAIN_SIZES;
BENCHMARK(BM_Validate) QZ_CHAIN_SIZES;
BENCHMARK(BM_WritePlain) QZ_CHAIN_SIZES;
BENCHMARK(BM_WritePacked) QZ_CHAIN_SIZES;

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
