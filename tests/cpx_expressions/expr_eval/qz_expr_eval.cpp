// Runs expression test suites:
//   qz_expr_eval suite [--negative] [--store] FILE...
// or tells when operator type names resolve:
//   qz_expr_eval types NAME...
// prints, per name (local name in the CPX namespace), "NAME before=B
// running=R after=A": 1 when the operator factory makes the operator before
// the application starts, while it runs and after it has shut down, else 0.
// Each file is read and run through the expression runtime; its outputs are
// compared with the expected ones (--negative: the run must find errors), or
// with --store made the expected ones and the suite written back to its file.
// Suites with persistent storage keep it in "storage" under the current
// folder; the "MEMORY" back end and the "SQLITE" plug-in of the build are
// there to name. Failures are printed on standard error as qz_doc_tool prints
// them; the exit status is 1 when any suite failed, 2 for a wrong command
// line.

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/qz_storage_backends.h"
#include "common/qz_test_program.h"
#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"
#include "qz_system/qz_app.h"

namespace {

using Suite = qz::CpxExpressionContext_TestSuite;

int Usage() {
  std::fprintf(stderr, "usage: qz_expr_eval suite [--negative] [--store] FILE...\n"
                       "       qz_expr_eval types NAME...\n");
  return 2;
}

// Runs the step; false, with the failure printed, when it throws.
bool Reported(const std::function<bool()>& step) {
  try {
    return step();
  } catch (const qz::ExceptionType& e) {
    qz_test::PrintException(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return false;
}

// Reads, runs and (storing) writes back one suite; false when it failed.
bool RunSuite(const std::string& file, bool negative, bool store) {
  qz::Ptr<Suite> suite(new Suite());
  suite->XmlReadFromFile(file);
  suite->Execute(store ? Suite::PostExecute_Store : Suite::PostExecute_Compare, !negative);
  if (!store) return true;
  const std::string text = suite->XmlWriteToBuffer(true, file) + "\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "can't write '%s'\n", file.c_str());
  return bool(out);
}

// Whether the operator factory makes an operator of the type now (after
// shutdown even the allocation may refuse).
bool Resolves(const std::string& name) {
  try {
    const qz::XmlQName type(name, qz::GetCpxNamespaceUri(), "");
    return bool(qz::CpxExpressionOperator_Engine::CreateFromFactory("op", {}, type));
  } catch (...) {
    return false;
  }
}

int Types(const char* program, const std::vector<std::string>& names) {
  std::vector<bool> before;
  std::vector<bool> running;
  for (const std::string& name : names) before.push_back(Resolves(name));
  qz::App::Initialize(qz_test::FrameCommandLine(program));
  for (const std::string& name : names) running.push_back(Resolves(name));
  qz::App::Shutdown();
  for (size_t i = 0; i < names.size(); ++i)
    std::printf("%s before=%d running=%d after=%d\n", names[i].c_str(), int(before[i]), int(running[i]),
                int(Resolves(names[i])));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "types") return Types(argv[0], std::vector<std::string>(argv + 2, argv + argc));
  if (argc < 3 || std::string(argv[1]) != "suite") return Usage();
  bool negative = false;
  bool store = false;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--negative") {
      negative = true;
    } else if (argument == "--store") {
      store = true;
    } else if (argument.rfind("--", 0) == 0) {
      return Usage();
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) return Usage();
  bool passed = Reported([&] {
    qz::App::Initialize(qz_test::FrameCommandLine(argv[0]));
    const bool ran = Reported([&] {
      qz_test::LoadStorageBackEnds();
      bool all = true;
      for (const std::string& file : files) all = Reported([&] { return RunSuite(file, negative, store); }) && all;
      return all;
    });
    qz::App::Shutdown();
    return ran;
  });
  return passed ? 0 : 1;
}
