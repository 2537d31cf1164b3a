// Reads one password with the console prompt and reports, into the file named
// by the first argument (never to the terminal):
//   pid <process id>            before the prompt
//   tty <0|1>                   whether standard input is a terminal
//   restored <0|1>              whether the terminal's mode afterwards equals the mode before
//   password <hex bytes>        what was read
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/qz_test_process.h"
#include "qz_system/qz_io.h"

int main(int argc, char** argv) {
  qz_test::EndWithParent();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <result file>\n", argv[0]);
    return 2;
  }
  std::FILE* result = std::fopen(argv[1], "w");
  if (!result) return 2;
  std::fprintf(result, "pid %ld\n", static_cast<long>(getpid()));
  std::fflush(result);

  const bool tty = isatty(STDIN_FILENO) == 1;
  termios before{};
  if (tty) tcgetattr(STDIN_FILENO, &before);

  const std::string password = qz::PasswordReader::GetFromStdin("Password: ");

  bool restored = true;
  if (tty) {
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    restored = before.c_lflag == after.c_lflag && std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  }
  std::fprintf(result, "tty %d\nrestored %d\npassword ", tty ? 1 : 0, restored ? 1 : 0);
  for (unsigned char c : password) std::fprintf(result, "%02x", c);
  std::fprintf(result, "\n");
  return std::fclose(result) == 0 ? 0 : 1;
}
