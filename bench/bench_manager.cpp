// Reading and writing a manager state document of 50 workspaces of 20
// programs of 10 modules (small bodies), with Info messages off and on,
// beside a plain xmlTextReader pass over the same bytes (the limit). With
// Info off no message and no full name is built. After the runs the ratios
// to the limit are printed from interleaved runs.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_static_object.h"
#include "qz_xml_parser/manager/cpx_manager.h"

namespace {

using qz::Ptr;
using qz::PtrView;
using Manager = qz::CpxManager_Basic;
using Program = qz::CpxProgram<qz::CpxParserTypes_Basic>;

std::string* g_text = nullptr;

// prefix + n (appending avoids a false -Wrestrict of GCC 12 on "p" + string).
std::string Numbered(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

std::string MakeDocument() {
  Ptr<Manager> manager(new Manager());
  for (int w = 0; w < 50; ++w) {
    const std::string workspace = Numbered("ws", w);
    auto info = manager->EnsureWorkspaceInfo(workspace);
    for (int p = 0; p < 20; ++p) {
      Ptr<Program> body(new Program(Numbered("p", p)));
      body->SetWorkspaceName(workspace);
      auto program = info->AddProgramInfo(PtrView<Program>(body));
      program->SetDesiredState(qz::CpxModuleStates::Started, 1, false);
      for (int m = 0; m < 10; ++m) program->AddModuleInfo(Numbered("m", m))->SetContainerUri("tcp://h:7000/C");
    }
  }
  return manager->XmlWriteToBuffer(0, std::string(), false);
}

void Read(bool info) {
  Ptr<Manager> manager(new Manager());
  if (info) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
    manager->XmlReadFromBuffer(*g_text, std::string());
  } else {
    manager->XmlReadFromBuffer(*g_text, std::string());
  }
  benchmark::DoNotOptimize(manager->GetModulesNumber());
}

void Write(const Manager& manager) { benchmark::DoNotOptimize(manager.XmlWriteToBuffer(0, std::string(), false).size()); }

void ReadLimit() {
  xmlTextReaderPtr reader = xmlReaderForMemory(g_text->data(), static_cast<int>(g_text->size()), "", nullptr, 0);
  int nodes = 0;
  while (xmlTextReaderRead(reader) == 1) {
    ++nodes;
    if (xmlTextReaderHasAttributes(reader)) {
      while (xmlTextReaderMoveToNextAttribute(reader) == 1) benchmark::DoNotOptimize(xmlTextReaderConstValue(reader));
    }
  }
  xmlFreeTextReader(reader);
  benchmark::DoNotOptimize(nodes);
}

Ptr<Manager> Model() {
  Ptr<Manager> manager(new Manager());
  manager->XmlReadFromBuffer(*g_text, std::string());
  return manager;
}

void BM_ReadInfoOff(benchmark::State& state) {
  for (auto _ : state) Read(false);
}
void BM_ReadInfoOn(benchmark::State& state) {
  for (auto _ : state) Read(true);
}
void BM_WriteInfoOff(benchmark::State& state) {
  Ptr<Manager> manager = Model();
  for (auto _ : state) Write(*manager);
}
void BM_ReadLimit(benchmark::State& state) {
  for (auto _ : state) ReadLimit();
}

BENCHMARK(BM_ReadInfoOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInfoOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInfoOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLimit)->Unit(benchmark::kMillisecond);

void PrintRatios() {
  using Clock = std::chrono::steady_clock;
  const Ptr<Manager> model = Model();
  double best[5];
  std::fill(best, best + 5, 1e30);
  for (int round = 0; round < 5; ++round) {
    for (int side = 0; side < 5; ++side) {
      const auto start = Clock::now();
      switch (side) {
        case 0: Read(false); break;
        case 1: Read(true); break;
        case 2: Write(*model); break;
        case 3: {
          qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
          Write(*model);
          break;
        }
        default: ReadLimit(); break;
      }
      best[side] = std::min(best[side], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::printf("%.1f MB document: read Info off %.1f ms (%.2f x xmlTextReader), Info on %.1f ms (%.2f x); "
              "write Info off %.1f ms (%.2f x), Info on %.1f ms (%.2f x); xmlTextReader %.1f ms\n",
              static_cast<double>(g_text->size()) / (1u << 20), best[0] * 1e3, best[0] / best[4], best[1] * 1e3,
              best[1] / best[4], best[2] * 1e3, best[2] / best[4], best[3] * 1e3, best[3] / best[4], best[4] * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  g_text = new std::string(MakeDocument());
  int status = 0;
  if (Model()->XmlWriteToBuffer(0, std::string(), false) != *g_text) {
    std::fprintf(stderr, "the generated document does not read back as written\n");
    status = 1;
  }
  if (status == 0) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
  }
  delete g_text;
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return status;
}
