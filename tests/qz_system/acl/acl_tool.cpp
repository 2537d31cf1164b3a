// Reads and writes access-control lists, for tests and by hand:
//   qz_acl_tool rt FILE        reads FILE and writes it to standard output
//   qz_acl_tool validate FILE  reads FILE and checks it
// On failure the messages of the exception are printed on standard error, one
// per line, innermost first ("CODE NAME: text" for catalogue messages, the
// text alone for others), and the exit status is 1; a wrong command line
// exits with 2.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/qz_test_program.h"
#include "qz_system/qz_access_control_policies.h"
#include "qz_system/qz_app.h"

namespace {

int Execute(const std::string& command, const std::string& file) {
  qz::Ptr<qz::QZAccessControlPolicySet> list(new qz::QZAccessControlPolicySet());
  list->XmlReadFromFile(file);
  if (command == "validate") {
    list->EnsureValid();
    return 0;
  }
  std::cout << list->XmlWriteToBuffer(true, "-") << "\n" << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc != 3 || (command != "rt" && command != "validate")) {
    std::fprintf(stderr, "usage: qz_acl_tool rt|validate FILE\n");
    return 2;
  }
  int status = 1;
  try {
    // No preference file: the tool behaves the same for every user.
    qz::App::InitializeAndLoadPrefs(qz_test::FrameCommandLine(argv[0]), std::vector<std::string>());
    try {
      status = Execute(command, argv[2]);
    } catch (const qz::ExceptionType& e) {
      qz_test::PrintException(e);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    qz::App::Shutdown();
  } catch (const qz::ExceptionType& e) {
    qz_test::PrintException(e);
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  return status;
}
