#ifndef QZ_TESTS_COMMON_QZ_TEST_PROCESS_H
#define QZ_TESTS_COMMON_QZ_TEST_PROCESS_H

// Child programs of the tests, started as fresh programs (posix_spawn: no
// fork of a process that runs threads) and always reaped: a child still
// running when its object goes (a failed assertion, a time-out) is killed and
// waited for. Waits and reads give up after a time limit instead of hanging
// the test. Probe programs of the suites also end themselves when the test
// process dies (EndWithParent), so a test killed by CTest leaves none behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace qz_test {

// Called first thing by a probe program: it gets SIGKILL when the process
// that started it ends, and ends at once when that has already happened.
inline void EndWithParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(111);
}

struct ChildOptions {
  bool pipeInput = false;        // Send and CloseInput feed its standard input
  bool captureOutput = true;     // its standard output is read by the test
  bool captureErrors = false;    // its standard error is read instead
  std::string outputFile;        // else standard output goes to this file
  std::string errorFile;         // standard error to this file (else inherited)
  std::string folder;            // its current folder (else the test's)
  bool ownEnvironment = false;   // `environment` instead of the test's
  std::vector<std::string> environment;
};

class ChildProcess {
 public:
  // argv[0] is the program: a path, or a name looked up on the PATH.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = ChildOptions()) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (options.pipeInput && pipe2(in, O_CLOEXEC) != 0) return;
    if ((options.captureOutput || options.captureErrors) && pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (!options.outputFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else if (options.captureOutput && out[1] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    if (!options.errorFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else if (options.captureErrors && out[1] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : options.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    char** const envp = options.ownEnvironment ? env.data() : environ;
    const bool search = !argv.empty() && argv[0].find('/') == std::string::npos;
    const int rc = argv.empty() ? -1
                   : search     ? posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp)
                                : posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp);
    if (rc != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) close(in[0]);
    if (out[1] >= 0) close(out[1]);
    m_input = in[1];
    m_output = out[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    CloseInput();
    if (m_output >= 0) close(m_output);
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      Reap();
    }
  }

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  void Kill(int signal = SIGKILL) {
    if (m_pid > 0) kill(m_pid, signal);
  }
  // The caller waited for the child's end itself (a tracer does).
  void Reaped() { m_pid = -1; }

  // False when the child's input is gone.
  bool Send(const std::string& text) {
    return m_input >= 0 && write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseInput() {
    if (m_input >= 0) close(m_input);
    m_input = -1;
  }

  // Reads the captured output until it holds `text` (with an empty text:
  // until it ends); false when it ends first or the time is up.
  bool ReadUntil(const std::string& text, int seconds = 60) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (text.empty() || m_seen.find(text) == std::string::npos) {
      if (m_output < 0) return text.empty();
      if (std::chrono::steady_clock::now() > limit) return false;
      ReadMore();
    }
    return true;
  }
  // Everything read so far.
  const std::string& Output() const { return m_seen; }
  // The next line of the output without its line feed; empty at its end.
  std::string Line(int seconds = 60) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (m_seen.find('\n', m_line_start) == std::string::npos && m_output >= 0 &&
           std::chrono::steady_clock::now() <= limit) {
      ReadMore();
    }
    const size_t end = m_seen.find('\n', m_line_start);
    if (end == std::string::npos) return std::string();
    const std::string line = m_seen.substr(m_line_start, end - m_line_start);
    m_line_start = end + 1;
    return line;
  }

  // Waits for the child's end: its wait status, or -1 when it was not
  // started or had to be killed because the time was up.
  int Wait(int seconds = 60) {
    if (m_pid <= 0) return -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_pid = -1;
        return status;
      }
      if (done < 0 && errno != EINTR) {
        m_pid = -1;
        return -1;
      }
      if (std::chrono::steady_clock::now() > limit) {
        kill(m_pid, SIGKILL);
        Reap();
        return -1;
      }
      usleep(2000);
    }
  }
  // The exit code of a child that exited, 128 + the signal that ended it, -1
  // as Wait.
  int ExitCode(int seconds = 60) {
    const int status = Wait(seconds);
    if (status < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // One chunk of output, waiting at most a tenth of a second for it; closes
  // the pipe at its end.
  void ReadMore() {
    pollfd ready{m_output, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) return;
    char chunk[4096];
    const ssize_t count = read(m_output, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) return;
    if (count <= 0) {
      close(m_output);
      m_output = -1;
      return;
    }
    m_seen.append(chunk, static_cast<size_t>(count));
  }
  void Reap() {
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }

  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  std::string m_seen;
  size_t m_line_start = 0;
};

}  // namespace qz_test

#endif
