// Throughput of the XML reader and writer contexts on a 20 MB document of
// nested, namespaced elements with typed attributes and text, beside a plain
// xmlTextReader / xmlTextWriter loop doing the same work. Bytes processed are
// the document's bytes. After the runs, the context / raw ratio of each pair
// is printed from interleaved runs (goal: at most 1.5). Last, a decompression
// bomb (about 300 KB that decode past the 256 MiB cap) is refused by a reader
// context reading its root's content, and the growth of the process's peak
// memory is printed beside the cap (goal: at most 1.5x).
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_xml_encodings.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace {

using qz::XmlQName;

constexpr size_t kTargetSize = 20u << 20;
constexpr int kItemsPerGroup = 100;
const char* const kNs = "urn:bench:doc";

// ---- The document: groups of items, each with typed attributes, two text
// children and a list of empty tags.

struct Names {
  XmlQName doc{"doc", kNs, "d"}, group{"group", kNs, "d"}, item{"item", kNs, "d"}, name{"name", kNs, "d"},
      value{"value", kNs, "d"}, tags{"tags", kNs, "d"}, tag{"tag", kNs, "d"};
  XmlQName id{"id", "", ""}, kind{"kind", "", ""}, weight{"weight", "", ""}, flag{"flag", "", ""}, v{"v", "", ""};
};

const Names& N() {
  static const Names names;
  return names;
}

int GroupCount() {
  // About 300 bytes per item.
  return static_cast<int>(kTargetSize / (300 * kItemsPerGroup)) + 1;
}

void WriteWithContext(std::string& out) {
  const Names& n = N();
  qz::XmlWriterContext w(out, "bench");
  w.WriteStartDocument();
  w.WriteStartElement(n.doc);
  int id = 0;
  for (int g = 0; g < GroupCount(); ++g) {
    w.WriteStartElement(n.group);
    w.WriteInt32Attribute(n.id, g);
    for (int i = 0; i < kItemsPerGroup; ++i, ++id) {
      w.WriteStartElement(n.item);
      w.WriteInt32Attribute(n.id, id);
      w.WriteAttribute(n.kind, i % 3 == 0 ? "alpha" : "beta");
      w.WriteFloat64Attribute(n.weight, id * 0.25);
      w.WriteBoolAttribute(n.flag, i % 2 == 0);
      w.WriteStartElement(n.name);
      w.WriteEndElement("item name number " + std::to_string(id) + " & more");
      w.WriteStartElement(n.value);
      w.WriteEndElement(std::to_string(id * 7919L));
      w.WriteStartElement(n.tags);
      for (int t = 0; t < 3; ++t) {
        w.WriteStartElement(n.tag);
        w.WriteInt32Attribute(n.v, t);
        w.WriteEndElement("");
      }
      w.WriteEndElement("");
      w.WriteEndElement("");
    }
    w.WriteEndElement("");
  }
  w.WriteEndElement("");
  w.Close();
}

int AppendToString(void* context, const char* data, int length) {
  static_cast<std::string*>(context)->append(data, static_cast<size_t>(length));
  return length;
}
int CloseNothing(void*) { return 0; }

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The same document with libxml2's text writer alone: names prefixed by hand,
// the namespace declared once, numbers formatted with to_chars.
void WriteRaw(std::string& out) {
  xmlOutputBufferPtr sink = xmlOutputBufferCreateIO(AppendToString, CloseNothing, &out, nullptr);
  xmlTextWriterPtr w = xmlNewTextWriter(sink);
  char number[32];
  auto text = [&](long long value) {
    *std::to_chars(number, number + sizeof number - 1, value).ptr = '\0';
    return X(number);
  };
  xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr);
  xmlTextWriterStartElement(w, X("d:doc"));
  xmlTextWriterWriteAttribute(w, X("xmlns:d"), X(kNs));
  int id = 0;
  for (int g = 0; g < GroupCount(); ++g) {
    xmlTextWriterStartElement(w, X("d:group"));
    xmlTextWriterWriteAttribute(w, X("id"), text(g));
    for (int i = 0; i < kItemsPerGroup; ++i, ++id) {
      xmlTextWriterStartElement(w, X("d:item"));
      xmlTextWriterWriteAttribute(w, X("id"), text(id));
      xmlTextWriterWriteAttribute(w, X("kind"), X(i % 3 == 0 ? "alpha" : "beta"));
      *std::to_chars(number, number + sizeof number - 1, id * 0.25, std::chars_format::fixed, 6).ptr = '\0';
      xmlTextWriterWriteAttribute(w, X("weight"), X(number));
      xmlTextWriterWriteAttribute(w, X("flag"), X(i % 2 == 0 ? "true" : "false"));
      xmlTextWriterStartElement(w, X("d:name"));
      xmlTextWriterWriteString(w, X(("item name number " + std::to_string(id) + " & more").c_str()));
      xmlTextWriterEndElement(w);
      xmlTextWriterStartElement(w, X("d:value"));
      xmlTextWriterWriteString(w, text(id * 7919L));
      xmlTextWriterEndElement(w);
      xmlTextWriterStartElement(w, X("d:tags"));
      for (int t = 0; t < 3; ++t) {
        xmlTextWriterStartElement(w, X("d:tag"));
        xmlTextWriterWriteAttribute(w, X("v"), text(t));
        xmlTextWriterEndElement(w);
      }
      xmlTextWriterEndElement(w);
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndElement(w);
  xmlFreeTextWriter(w);
}

const std::string& Document() {
  static const std::string document = [] {
    std::string text;
    WriteWithContext(text);
    return text;
  }();
  return document;
}

// What a read collects, so that neither loop can skip work.
struct Totals {
  long long ids = 0;
  double weights = 0;
  long long flags = 0;
  size_t textBytes = 0;
  long long tagValues = 0;
  long long elements = 0;
};

// ---- Reading through the context, as a document class does.

void ReadWithContext(const std::string& text, Totals& totals) {
  const Names& n = N();
  qz::XmlReaderContext r(text.data(), static_cast<unsigned int>(text.size()), true);
  r.FindNextElement();
  r.EnsureStartElement(n.doc);
  r.FindNextElement();
  while (r.IsStartElement(n.group)) {
    totals.ids += r.ReadInt32Attribute(n.id, 0);
    r.FindNextElement();
    while (r.IsStartElement(n.item)) {
      ++totals.elements;
      totals.ids += r.ReadInt32Attribute(n.id, 0);
      totals.textBytes += r.ReadAttribute(n.kind, "").size();
      totals.weights += r.ReadFloat64Attribute(n.weight, 0);
      totals.flags += r.ReadBoolAttribute(n.flag, false);
      r.FindNextElement();
      totals.textBytes += r.ReadRequiredElementValue<std::string>(n.name).size();
      totals.ids += r.ReadRequiredElementValue<int>(n.value);
      r.EnsureStartElement(n.tags);
      r.FindNextElement();
      while (r.IsStartElement(n.tag)) {
        totals.tagValues += r.ReadInt32Attribute(n.v, 0);
        r.FindNextElement();
      }
      r.EnsureEndElement(n.tags);
      r.FindNextElement();
      r.EnsureEndElement(n.item);
      r.FindNextElement();
    }
    r.EnsureEndElement(n.group);
    r.FindNextElement();
  }
  r.EnsureEndElement(n.doc);
  r.FindNextElement();
  r.EnsureEOF();
}

// ---- The same with xmlTextReader calls written out by hand.

bool IsElement(xmlTextReaderPtr r, const char* local) {
  const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
  const char* uri = reinterpret_cast<const char*>(xmlTextReaderConstNamespaceUri(r));
  return name != nullptr && std::strcmp(name, local) == 0 && uri != nullptr && std::strcmp(uri, kNs) == 0;
}

// To the next element start or end tag; false at the end.
bool NextElement(xmlTextReaderPtr r) {
  while (xmlTextReaderRead(r) == 1) {
    const int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT) return true;
  }
  return false;
}

template <class T>
T Attribute(xmlTextReaderPtr r, const char* name) {
  xmlChar* value = xmlTextReaderGetAttribute(r, X(name));
  T result{};
  if (value != nullptr) {
    const char* text = reinterpret_cast<const char*>(value);
    std::from_chars(text, text + std::strlen(text), result);
    xmlFree(value);
  }
  return result;
}

std::string Content(xmlTextReaderPtr r) {
  std::string text;
  while (xmlTextReaderRead(r) == 1) {
    const int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_END_ELEMENT) break;
    if (type == XML_READER_TYPE_TEXT) text += reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
  }
  return text;
}

void ReadRaw(const std::string& text, Totals& totals) {
  xmlTextReaderPtr r = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "bench", nullptr,
                                          XML_PARSE_NONET | XML_PARSE_NOCDATA);
  NextElement(r);  // doc
  NextElement(r);
  while (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT && IsElement(r, "group")) {
    totals.ids += Attribute<int>(r, "id");
    NextElement(r);
    while (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT && IsElement(r, "item")) {
      ++totals.elements;
      totals.ids += Attribute<int>(r, "id");
      xmlChar* kind = xmlTextReaderGetAttribute(r, X("kind"));
      totals.textBytes += std::strlen(reinterpret_cast<const char*>(kind));
      xmlFree(kind);
      totals.weights += Attribute<double>(r, "weight");
      xmlChar* flag = xmlTextReaderGetAttribute(r, X("flag"));
      totals.flags += std::strcmp(reinterpret_cast<const char*>(flag), "true") == 0;
      xmlFree(flag);
      NextElement(r);  // name
      totals.textBytes += Content(r).size();
      NextElement(r);  // value
      const std::string value = Content(r);
      int number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      totals.ids += number;
      NextElement(r);  // tags
      NextElement(r);
      while (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT && IsElement(r, "tag")) {
        totals.tagValues += Attribute<int>(r, "v");
        NextElement(r);
      }
      NextElement(r);  // item's end
      NextElement(r);
    }
    NextElement(r);
  }
  xmlFreeTextReader(r);
}

// ---- Benchmarks

void BM_ReadContext(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    Totals totals;
    ReadWithContext(text, totals);
    benchmark::DoNotOptimize(totals);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadRaw(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    Totals totals;
    ReadRaw(text, totals);
    benchmark::DoNotOptimize(totals);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_WriteContext(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    out.reserve(Document().size() + 4096);
    WriteWithContext(out);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WriteRaw(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    out.reserve(Document().size() + 4096);
    WriteRaw(out);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadContext)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteContext)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The ratio of each pair from interleaved runs: raw and context take turns,
// and the fastest run of each counts, so load on the machine that comes and
// goes affects both alike.
template <class Raw, class Context>
void PrintRatio(const char* kind, size_t bytes, Raw raw, Context context) {
  using Clock = std::chrono::steady_clock;
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < 7; ++round) {
    for (int which = 0; which < 2; ++which) {
      const auto start = Clock::now();
      if (which == 0) {
        raw();
      } else {
        context();
      }
      best[which] = std::min(best[which], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::printf("%-5s: context %.1f MB/s, raw %.1f MB/s, time ratio context/raw %.2f\n", kind, bytes / best[1] / 1e6,
              bytes / best[0] / 1e6, best[1] / best[0]);
}

}  // namespace

// A kilobyte figure of /proc/self/status; 0 when it cannot be read.
double StatusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::strtod(line.c_str() + key.size(), nullptr);
  }
  return 0;
}

// Builds the bomb, then refuses it; prints the peak memory it took.
void ReportBombRefusal() {
  std::string compressed;
  {
    qz::XmlWriterContext writer;
    writer.SetCompressionLevel(9);
    writer.Open(compressed, "bomb");
    writer.WriteRaw("<r>");
    const std::string chunk = "<e>" + std::string((1u << 20) - 9, 'x') + "</e>";
    for (int i = 0; i < 300; ++i) writer.WriteRaw(chunk);
    writer.WriteRaw("</r>");
  }
  // The peak is measured from now on (writing 5 to clear_refs resets it).
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const double before = StatusKilobytes("VmRSS:");
  bool refused = false;
  {
    qz::XmlReaderContext reader;
    reader.SetCompressionLevel(9);
    reader.Open(compressed.data(), static_cast<unsigned int>(compressed.size()), "bomb");
    try {
      reader.FindNextElement();
      benchmark::DoNotOptimize(reader.ReadElementContent());
    } catch (const qz::ExceptionType&) {
      refused = true;
    }
  }
  const double cap = static_cast<double>(qz::DecompressionInputBuffer::GetDefaultMaxOutput());
  const double growth = (StatusKilobytes("VmHWM:") - before) * 1024;
  std::printf("decompression bomb of %zu bytes: %s, peak memory grew by %.0f MB, %.2fx the %.0f MB cap (goal <= 1.5)\n",
              compressed.size(), refused ? "refused" : "NOT refused", growth / 1e6, growth / cap, cap / (1 << 20));
}

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  {
    // Both loops must have read the same document the same way.
    Totals context, raw;
    ReadWithContext(Document(), context);
    ReadRaw(Document(), raw);
    if (context.ids != raw.ids || context.textBytes != raw.textBytes || context.tagValues != raw.tagValues ||
        context.flags != raw.flags || context.weights != raw.weights) {
      std::fprintf(stderr, "the two readers disagree\n");
      return 1;
    }
    std::printf("document: %zu bytes, %lld items\n", Document().size(), context.elements);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const std::string& text = Document();
  PrintRatio(
      "Read", text.size(),
      [&] {
        Totals totals;
        ReadRaw(text, totals);
        benchmark::DoNotOptimize(totals);
      },
      [&] {
        Totals totals;
        ReadWithContext(text, totals);
        benchmark::DoNotOptimize(totals);
      });
  PrintRatio(
      "Write", text.size(),
      [] {
        std::string out;
        WriteRaw(out);
        benchmark::DoNotOptimize(out);
      },
      [] {
        std::string out;
        WriteWithContext(out);
        benchmark::DoNotOptimize(out);
      });
  ReportBombRefusal();
  benchmark::Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
