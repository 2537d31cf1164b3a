// Reading and writing a structured ZQL document of about 10 MB (500 input
// streams with 10-column schemas, 2,000 INSERT INTO statements, each with a
// select of 3 result expressions over 2 named selectors) beside a plain
// xmlTextReader pass over the same bytes and an xmlTextWriter dump of the same
// tree (the limits). Bytes processed are the document's bytes. After the
// runs, the model / limit ratios are printed from interleaved runs (goal:
// within 4), and the time of the document twice as large over the time of
// the document (linear: near 2).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_xml_parser/szql/szql_dml_statements.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace {

using qz::Ptr;
using namespace qz::szql;

constexpr size_t kTargetSize = 10u << 20;
constexpr unsigned int kStreams = 500;
constexpr unsigned int kStatements = 2000;
constexpr unsigned int kColumns = 10;

Ptr<CodeLoc> Location(qz::AliasTarget* owner, unsigned int at, unsigned int length) {
  Ptr<CodeLoc> location(new CodeLoc(owner));
  location->SetStartOffset(at);
  location->SetLength(length);
  location->SetLineNum(at / 80 + 1);
  location->SetColumnNum(at % 80 + 1);
  return location;
}

// `scale` copies of the streams and statements; statement texts padded by
// `pad` bytes.
Ptr<Module> MakeModule(unsigned int scale, size_t pad) {
  Ptr<Module> module(new Module("Bench"));
  const unsigned int streams = kStreams * scale;
  for (unsigned int s = 0; s < streams; ++s) {
    Ptr<NamedDataSource_Stream> stream(new NamedDataSource_Stream("Stream" + std::to_string(s), module.Get()));
    stream->SetStreamType(StreamEnums::StreamInput);
    stream->SetOrigin(StreamEnums::OriginCreateStream);
    Ptr<Schema> schema(new Schema());
    schema->SetOrigin(SchemaEnums::OriginInline);
    for (unsigned int c = 0; c < kColumns; ++c) {
      Ptr<Column> column(new Column("Column" + std::to_string(c), schema.Get()));
      column->SetType(static_cast<ColumnType>(c % 9 + 1));
      schema->GetColumns().AddObject(column);
    }
    stream->SetSchema(schema);
    module->GetInputStreams().AddObject(stream);
  }
  const std::string padding(pad, 'x');
  for (unsigned int i = 0; i < kStatements * scale; ++i) {
    const std::string a = "Stream" + std::to_string(i % streams);
    const std::string b = "Stream" + std::to_string((i * 7 + 1) % streams);
    Ptr<Statement_InsertInto> statement(new Statement_InsertInto("insert_" + std::to_string(i), module.Get()));
    statement->SetCodeLoc(Location(statement.Get(), i * 200, 180));
    statement->SetStatementText("INSERT INTO Out SELECT a.Column1, b.Column2 * 2 AS Twice, a.Column3 + b.Column4 FROM " +
                                a + " a, " + b + " b WHERE a.Column0 = b.Column0; -- " + padding);
    statement->SetSinkName(b);
    Select& select = *statement->GetSelect();
    select.SetQueryType(Select::QueryJoin);
    const char* texts[] = {"a.Column1", "b.Column2 * 2", "a.Column3 + b.Column4"};
    for (unsigned int e = 0; e < 3; ++e) {
      Ptr<Expression> expression(new Expression(&select));
      expression->SetText(texts[e]);
      if (e == 1) expression->SetResultAlias("Twice");
      expression->SetCodeLoc(Location(expression.Get(), i * 200 + 20 * e, 12));
      select.GetResultList().AddObject(expression);
    }
    for (const std::string* source : {&a, &b}) {
      Ptr<SelectFrom_Named> selector(new SelectFrom_Named(source == &a ? "a" : "b", &select));
      selector->SetDataSourceName(*source);
      select.GetFromList().AddObject(selector);
    }
    Ptr<Expression> where(new Expression(&select));
    where->SetText("a.Column0 = b.Column0");
    where->SetCodeLoc(Location(where.Get(), i * 200 + 90, 21));
    select.SetWhereExpression(where);
    module->GetStatements().AddObject(statement);
  }
  return module;
}

struct Document {
  std::string text;
  xmlDocPtr tree = nullptr;
};

Document MakeDocument(unsigned int scale) {
  const size_t base = MakeModule(1, 0)->XmlWriteToBuffer(true, "bench.xml").size();
  const size_t pad = base < kTargetSize ? (kTargetSize - base) / kStatements : 0;
  Document document;
  document.text = MakeModule(scale, pad)->XmlWriteToBuffer(true, "bench.xml");
  // Without the indentation, which the dump writes again.
  document.tree = xmlReadMemory(document.text.data(), static_cast<int>(document.text.size()), "bench.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  return document;
}

Document* g_once = nullptr;
Document* g_twice = nullptr;

void ReadModel(const Document& document) {
  Ptr<Module> module(new Module());
  module->XmlReadFromBuffer(document.text, "bench.xml");
  benchmark::DoNotOptimize(module->GetStatements().GetSize());
}

// Every node once, with its name, value and attributes, as a reader must.
void ReadLimit(const Document& document) {
  xmlTextReaderPtr reader = xmlReaderForMemory(document.text.data(), static_cast<int>(document.text.size()),
                                               "bench.xml", nullptr, XML_PARSE_NONET);
  size_t seen = 0;
  while (xmlTextReaderRead(reader) == 1) {
    seen += xmlTextReaderConstLocalName(reader) != nullptr;
    if (xmlTextReaderHasValue(reader) == 1) seen += xmlTextReaderConstValue(reader) != nullptr;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) seen += xmlTextReaderConstValue(reader) != nullptr;
  }
  xmlFreeTextReader(reader);
  benchmark::DoNotOptimize(seen);
}

Ptr<Module> ModelOf(const Document& document) {
  Ptr<Module> module(new Module());
  module->XmlReadFromBuffer(document.text, "bench.xml");
  return module;
}

void WriteModel(const Module& module) { benchmark::DoNotOptimize(module.XmlWriteToBuffer(true, "bench.xml").size()); }

int AppendToString(void* context, const char* data, int length) {
  static_cast<std::string*>(context)->append(data, static_cast<size_t>(length));
  return length;
}
int CloseNothing(void*) { return 0; }

void DumpNode(xmlTextWriterPtr writer, const xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE) {
      xmlTextWriterWriteString(writer, node->content);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    xmlTextWriterStartElement(writer, node->name);
    for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->prefix == nullptr) {
        xmlTextWriterWriteAttribute(writer, BAD_CAST "xmlns", ns->href);
      } else {
        xmlTextWriterWriteAttributeNS(writer, BAD_CAST "xmlns", ns->prefix, nullptr, ns->href);
      }
    }
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
      const xmlChar* value = attribute->children != nullptr ? attribute->children->content : BAD_CAST "";
      if (attribute->ns != nullptr && attribute->ns->prefix != nullptr) {
        xmlTextWriterWriteAttributeNS(writer, attribute->ns->prefix, attribute->name, nullptr, value);
      } else {
        xmlTextWriterWriteAttribute(writer, attribute->name, value);
      }
    }
    DumpNode(writer, node->children);
    xmlTextWriterEndElement(writer);
  }
}

// The parsed tree through libxml2's text writer, indented as the model writes.
void WriteLimit(const Document& document) {
  std::string out;
  xmlOutputBufferPtr sink = xmlOutputBufferCreateIO(AppendToString, CloseNothing, &out, nullptr);
  xmlTextWriterPtr writer = xmlNewTextWriter(sink);
  xmlTextWriterSetIndent(writer, 1);
  DumpNode(writer, xmlDocGetRootElement(document.tree));
  xmlFreeTextWriter(writer);
  benchmark::DoNotOptimize(out.size());
}

void SetBytes(benchmark::State& state, const Document& document) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.text.size()));
}

void BM_ReadModel(benchmark::State& state) {
  for (auto _ : state) ReadModel(*g_once);
  SetBytes(state, *g_once);
}

void BM_ReadLimit(benchmark::State& state) {
  for (auto _ : state) ReadLimit(*g_once);
  SetBytes(state, *g_once);
}

void BM_WriteModel(benchmark::State& state) {
  Ptr<Module> module = ModelOf(*g_once);
  for (auto _ : state) WriteModel(*module);
  SetBytes(state, *g_once);
}

void BM_WriteLimit(benchmark::State& state) {
  for (auto _ : state) WriteLimit(*g_once);
  SetBytes(state, *g_once);
}

BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLimit)->Unit(benchmark::kMillisecond);

// Best of interleaved rounds, so every side sees the same machine state.
void PrintRatios() {
  using Clock = std::chrono::steady_clock;
  constexpr int kSides = 6;
  const Ptr<Module> once = ModelOf(*g_once);
  const Ptr<Module> twice = ModelOf(*g_twice);
  double best[kSides];
  std::fill(best, best + kSides, 1e30);
  for (int round = 0; round < 5; ++round) {
    for (int side = 0; side < kSides; ++side) {
      const auto start = Clock::now();
      switch (side) {
        case 0: ReadModel(*g_once); break;
        case 1: ReadLimit(*g_once); break;
        case 2: WriteModel(*once); break;
        case 3: WriteLimit(*g_once); break;
        case 4: ReadModel(*g_twice); break;
        default: WriteModel(*twice); break;
      }
      best[side] = std::min(best[side], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  const double megabytes = static_cast<double>(g_once->text.size()) / (1u << 20);
  std::printf("%.1f MB document: read %.1f MB/s (xmlTextReader %.1f MB/s, ratio %.2f); write %.1f MB/s "
              "(xmlTextWriter %.1f MB/s, ratio %.2f)\n",
              megabytes, megabytes / best[0], megabytes / best[1], best[0] / best[1], megabytes / best[2],
              megabytes / best[3], best[2] / best[3]);
  std::printf("twice the document (%.1f MB): read %.2f times the time, write %.2f times (linear near 2)\n",
              static_cast<double>(g_twice->text.size()) / (1u << 20), best[4] / best[0], best[5] / best[2]);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  g_once = new Document(MakeDocument(1));
  g_twice = new Document(MakeDocument(2));
  int status = 0;
  if (g_once->tree == nullptr || g_twice->tree == nullptr ||
      ModelOf(*g_once)->XmlWriteToBuffer(true, "bench.xml") != g_once->text) {
    std::fprintf(stderr, "the generated document does not read back as written\n");
    status = 1;
  }
  if (status == 0) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
  }
  for (Document* document : {g_once, g_twice}) {
    if (document->tree != nullptr) xmlFreeDoc(document->tree);
    delete document;
  }
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return status;
}
