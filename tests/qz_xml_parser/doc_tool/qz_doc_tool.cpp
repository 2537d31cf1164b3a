// Reads and writes the documents of the document library, for tests and by
// hand:
//   qz_doc_tool rt KIND IN OUT     reads IN, writes it to OUT ("-": standard output)
//   qz_doc_tool validate KIND IN   reads IN and checks it (EnsureValid)
//   qz_doc_tool endpoints KIND IN  reads IN and prints what its parts read and
//                                  write (kinds that register a lister)
//   qz_doc_tool dot IN             reads the plan IN and prints its DOT graph
//   qz_doc_tool upgrade TOP        upgrades the CPL module file TOP and the
//                                  module files it loads (ZqlUpgrade)
//   qz_doc_tool plugins [PREFS]    starts as a program does (with the preference
//                                  file PREFS) and lists what it loaded from
//                                  the plug-in folders (plugins_listing.h)
// On failure the messages of the exception are printed on standard error, one
// per line, innermost first ("CODE NAME: text" for catalogue messages, the
// text alone for others), and the exit status is 1; a wrong command line
// exits with 2.

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/qz_test_program.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_exception.h"
#include "qz_xml_parser/cpl/cpl_parser_basic.h"
#include "qz_xml_parser/cpx_dot/cpx_to_dot_context.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/doc_tool/plugins_listing.h"

namespace {

using qz_test::FrameCommandLine;
using qz_test::PrintException;

int Usage() {
  std::string kinds;
  for (const std::string& name : qz_doc_tool::KindNames()) kinds += (kinds.empty() ? "" : ", ") + name;
  std::fprintf(stderr,
               "usage: qz_doc_tool rt KIND IN OUT\n"
               "       qz_doc_tool validate KIND IN\n"
               "       qz_doc_tool endpoints KIND IN\n"
               "       qz_doc_tool dot IN\n"
               "       qz_doc_tool upgrade TOP\n"
               "       qz_doc_tool plugins [PREFERENCES]\n"
               "kinds: %s\n",
               kinds.c_str());
  return 2;
}

// `list` is the kind's lister for endpoints, null otherwise.
int Execute(qz_doc_tool::NewDocument make, qz_doc_tool::ListEndpoints list, const std::string& command,
            const std::string& in, const std::string& out) {
  qz::Ptr<qz::XmlPtrObject> document = make();
  document->XmlReadFromFile(in);
  if (command == "validate") {
    document->EnsureValid();
    return 0;
  }
  if (list != nullptr) {
    list(*document, std::cout);
    std::cout << std::flush;
    return 0;
  }
  const std::string text = document->XmlWriteToBuffer(true, out) + "\n";
  if (out == "-") {
    std::cout << text << std::flush;
    return 0;
  }
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "can't write '%s'\n", out.c_str());
    return 1;
  }
  return 0;
}

// Reads the plan and prints its graph on standard output.
int PrintDot(const std::string& in) {
  using Program = qz::CpxProgram<qz::CpxParserTypes_Basic>;
  qz::Ptr<Program> program(new Program());
  program->XmlReadFromFile(in);
  qz::CpxToDotContext(std::cout).PrintDotProgram(qz::PtrView<const Program>(program.Get()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const bool upgrade = command == "upgrade" && argc == 3;
  const bool plugins = command == "plugins" && (argc == 2 || argc == 3);
  const bool endpoints = command == "endpoints" && argc == 4;
  const bool dot = command == "dot" && argc == 3;
  if (!((command == "rt" && argc == 5) || (command == "validate" && argc == 4) || endpoints || upgrade || plugins ||
        dot)) {
    return Usage();
  }
  qz_doc_tool::NewDocument make = upgrade || plugins || dot ? nullptr : qz_doc_tool::FindKind(argv[2]);
  if (!upgrade && !plugins && !dot && make == nullptr) {
    std::fprintf(stderr, "unknown document kind '%s'\n", argv[2]);
    return 1;
  }
  const qz_doc_tool::ListEndpoints list = endpoints ? qz_doc_tool::FindEndpoints(argv[2]) : nullptr;
  if (endpoints && list == nullptr) {
    std::fprintf(stderr, "document kind '%s' has no endpoints\n", argv[2]);
    return 1;
  }
  // Preferences from no file unless one is named: the tool behaves the same
  // for every user.
  std::vector<std::string> preferences;
  if (plugins && argc == 3) preferences.push_back(argv[2]);
  int status = 1;
  try {
    qz::App::InitializeAndLoadPrefs(FrameCommandLine(argv[0]), preferences);
    try {
      if (upgrade) {
        qz::ZqlUpgrade(argv[2]);
        status = 0;
      } else if (dot) {
        status = PrintDot(argv[2]);
      } else if (plugins) {
        qz_doc_tool::ListPlugins(std::cout);
        std::cout << std::flush;
        status = 0;
      } else {
        status = Execute(make, list, command, argv[3], command == "rt" ? argv[4] : "");
      }
    } catch (const qz::ExceptionType& e) {
      PrintException(e);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    qz::App::Shutdown();
  } catch (const qz::ExceptionType& e) {
    PrintException(e);
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  return status;
}
