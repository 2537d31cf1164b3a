#include "qz_system/qz_io.h"

#include <fcntl.h>
#include <locale.h>
#include <prerror.h>
#include <prio.h>
#include <prprf.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

// Serialises the moves of the process; created with the other mutexes.
StaticObject<Mutex> g_move_mutex(-999);

const char kRepositoryFolderName[] = "Velmor Repository";
const char kRepositoryVersion[] = "5.1";

template <class Int>
std::string Decimal(Int value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// NSPR formats floating-point numbers with the C library, which follows the
// thread's locale; ours always writes a decimal point.
locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale;
}

// A child entry's path. Entry names are joined as they are: a name read from
// a listing is one component even when it holds "\" or "..", so it never
// leads out of the folder being walked.
std::string ChildPath(const std::string& folder, const std::string& child) {
  if (folder.empty()) return child;
  if (folder.back() == '/') return folder + child;
  return folder + '/' + child;
}

// The name without trailing slashes (but "/" itself), so that a symbolic link
// named "link/" is looked at as the link and not as its target.
std::string WithoutTrailingSlashes(const std::string& name) {
  std::string::size_type end = name.find_last_not_of('/');
  if (end == std::string::npos) return name.empty() ? name : std::string("/");
  return name.substr(0, end + 1);
}

enum class EntryKind { File, Folder, Link, Other };

// The kind of the entry itself, links not followed.
EntryKind KindOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    std::string reason = GetSystemErrorText();
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_GET_FILE_INFORMATION, Error) {
      log["Filename"] = path;
      log["Reason"] = reason;
    }
  }
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return lstat(WithoutTrailingSlashes(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Re-creates the link `source` at `target` with the same content.
void CopyLink(const std::string& source, const std::string& target) {
  std::vector<char> content(256);
  for (;;) {
    ssize_t length = readlink(source.c_str(), content.data(), content.size());
    if (length < 0) {
      std::string reason = GetSystemErrorText();
      QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_READ_FILE, Error) {
        log["Filename"] = source;
        log["Reason"] = reason;
      }
    }
    if (static_cast<size_t>(length) < content.size()) {
      content.resize(static_cast<size_t>(length));
      break;
    }
    content.resize(content.size() * 2);
  }
  content.push_back('\0');
  if (symlink(content.data(), target.c_str()) != 0) {
    std::string reason = GetSystemErrorText();
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = target;
      log["Reason"] = reason;
    }
  }
}

// Puts the folder's entries on disk; false (errno set) when that fails. A
// file system that cannot sync folders counts as done.
bool SyncFolder(const std::string& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int result = fsync(fd);
  int error = errno;
  close(fd);
  if (result != 0 && error != EINVAL && error != EROFS) {
    errno = error;
    return false;
  }
  return true;
}

void ReplaceFirst(std::string& text, const char* name, std::string (*folder)()) {
  std::string::size_type at = text.find(name);
  if (at != std::string::npos) text.replace(at, std::strlen(name), folder());
}

// ---- the password prompt's terminal -----------------------------------------------

// Echo and line editing are switched off on the terminal while a password is
// read. The signals that end or stop a process restore the terminal first,
// then act as before; a stopped prompt switches the echo off again when it
// continues. Only one prompt runs at a time, so the state can be global.
std::mutex g_prompt_mutex;
int g_prompt_fd = -1;
termios g_prompt_saved;
termios g_prompt_quiet;
volatile sig_atomic_t g_prompt_active = 0;
const int kPromptSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP};
struct sigaction g_prompt_previous[NSIG];
bool g_prompt_handled[NSIG];

void OnPromptSignal(int signalNumber) {
  const int savedErrno = errno;
  if (g_prompt_active) tcsetattr(g_prompt_fd, TCSANOW, &g_prompt_saved);
  struct sigaction mine;
  sigaction(signalNumber, &g_prompt_previous[signalNumber], &mine);
  sigset_t deliver;
  sigset_t mask;
  sigemptyset(&deliver);
  sigaddset(&deliver, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &deliver, &mask);
  raise(signalNumber);  // the previous action: ends or stops the process, or runs its handler
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(signalNumber, &mine, nullptr);
  if (g_prompt_active) tcsetattr(g_prompt_fd, TCSANOW, &g_prompt_quiet);
  errno = savedErrno;
}

sigset_t PromptSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kPromptSignals) sigaddset(&set, s);
  return set;
}

class QuietTerminal {
 public:
  explicit QuietTerminal(int fd) {
    if (!isatty(fd) || tcgetattr(fd, &g_prompt_saved) != 0) return;
    g_prompt_fd = fd;
    g_prompt_quiet = g_prompt_saved;
    g_prompt_quiet.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
    g_prompt_quiet.c_cc[VMIN] = 1;
    g_prompt_quiet.c_cc[VTIME] = 0;
    const cc_t erase = g_prompt_saved.c_cc[VERASE];
    m_erase = erase == _POSIX_VDISABLE ? -1 : static_cast<int>(erase);

    sigset_t set = PromptSignalSet();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &set, &mask);
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = OnPromptSignal;
    handler.sa_mask = set;
    // No SA_RESTART: the read waiting for a key returns, so the signal is
    // handled at once also where it is only taken at the end of a call (the
    // thread sanitizer's runtime); the read is then made again.
    handler.sa_flags = 0;
    for (int s : kPromptSignals) {
      g_prompt_handled[s] = false;
      if (sigaction(s, nullptr, &g_prompt_previous[s]) != 0) continue;
      if (g_prompt_previous[s].sa_handler == SIG_IGN && !(g_prompt_previous[s].sa_flags & SA_SIGINFO)) continue;
      g_prompt_handled[s] = sigaction(s, &handler, nullptr) == 0;
    }
    g_prompt_active = 1;
    m_active = tcsetattr(fd, TCSANOW, &g_prompt_quiet) == 0;
    if (!m_active) Restore();
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  ~QuietTerminal() {
    if (!m_active) return;
    sigset_t set = PromptSignalSet();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &set, &mask);
    Restore();
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);  // pending signals act as before, on a sane terminal
  }

  // The terminal's own erase key, or -1.
  int GetEraseKey() const { return m_erase; }

 private:
  void Restore() {
    g_prompt_active = 0;
    for (int s : kPromptSignals) {
      if (g_prompt_handled[s]) sigaction(s, &g_prompt_previous[s], nullptr);
      g_prompt_handled[s] = false;
    }
    tcsetattr(g_prompt_fd, TCSANOW, &g_prompt_saved);
  }

  bool m_active = false;
  int m_erase = -1;
};

}  // namespace

// ---- FD ---------------------------------------------------------------------------

FD::FD() = default;

FD::FD(PRFileDesc* descriptor) : m_fd(descriptor) {}

FD::FD(const std::string& name, int flags, int mode) { Open(name, flags, mode); }

FD::~FD() {
  if (CloseQuietly()) return;
  try {
    std::string reason = GetNsprErrorText();
    QZ_LOG(this, QZ_GENERIC_CANT_CLOSE_FILE, Error) {
      log["Filename"] = m_filename;
      log["Reason"] = reason;
    }
  } catch (...) {
    // A destructor reports what it can and never throws.
  }
}

void FD::Open(const std::string& name, int flags, int mode) {
  Close();
  m_filename = name;
  m_fd = PR_Open(name.c_str(), flags, mode);
  if (!m_fd) {
    std::string reason = GetNsprErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = name;
      log["Reason"] = reason;
    }
  }
}

void FD::OpenTempFile(const std::string& prefix, const std::string& suffix) {
  if (m_fd) return;
  const std::string stem = prefix + (suffix.empty() ? "." : "_");
  for (uint64_t n = 1;; ++n) {
    m_filename = stem + Decimal(n) + suffix;
    m_fd = PR_Open(m_filename.c_str(), PR_RDWR | PR_CREATE_FILE | PR_EXCL, 0664);
    if (m_fd) return;
    if (PR_GetError() == PR_FILE_EXISTS_ERROR) continue;
    std::string reason = GetNsprErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = m_filename;
      log["Reason"] = reason;
    }
  }
}

bool FD::CloseQuietly() {
  if (!m_fd) return true;
  PRFileDesc* fd = std::exchange(m_fd, nullptr);
  bool ok = true;
  PRErrorCode error = 0;
  PRInt32 osError = 0;
  // Pipes, terminals and sockets cannot be synced; that is not a failure.
  if (PR_Sync(fd) != PR_SUCCESS && PR_GetError() != PR_INVALID_METHOD_ERROR) {
    ok = false;
    error = PR_GetError();
    osError = PR_GetOSError();
  }
  if (PR_Close(fd) != PR_SUCCESS && ok) {
    ok = false;
    error = PR_GetError();
    osError = PR_GetOSError();
  }
  if (!ok) PR_SetError(error, osError);
  return ok;
}

void FD::Close() {
  if (CloseQuietly()) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(this, QZ_GENERIC_CANT_CLOSE_FILE, Error) {
    log["Filename"] = m_filename;
    log["Reason"] = reason;
  }
}

void FD::Flush() {
  if (!m_fd) return;
  if (PR_Sync(m_fd) == PR_SUCCESS || PR_GetError() == PR_INVALID_METHOD_ERROR) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(this, QZ_GENERIC_CANT_WRITE_FILE, Error) {
    log["Filename"] = m_filename;
    log["Reason"] = reason;
  }
}

void FD::Write(const void* data, int64_t count) {
  if (count <= 0) return;
  if (!m_fd) {
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_WRITE_FILE, Error) {
      log["Filename"] = m_filename;
      log["Reason"] = "File is not open";
      log["Position"] = 0;
      log["Size"] = count;
    }
  }
  const char* bytes = static_cast<const char*>(data);
  int64_t written = 0;
  while (written < count) {
    const int64_t rest = count - written;
    const PRInt32 chunk = rest > INT32_MAX ? INT32_MAX : static_cast<PRInt32>(rest);
    const PRInt32 result = PR_Write(m_fd, bytes + written, chunk);
    if (result <= 0) {
      std::string reason = GetNsprErrorText();
      QZ_LOG_THROW(this, QZ_GENERIC_CANT_WRITE_FILE, Error) {
        log["Filename"] = m_filename;
        log["Reason"] = reason;
        log["Position"] = written;
        log["Size"] = count;
      }
    }
    written += result;
  }
}

void FD::Write(const char* format, ...) {
  if (!m_fd || !format) return;
  const locale_t previous = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  PR_vfprintf(m_fd, format, args);
  va_end(args);
  if (previous) uselocale(previous);
}

void FD::Read(WritableRawBuffer<unsigned char, unsigned int>& buffer, unsigned int count) {
  if (!m_fd) {
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_READ_FILE, Error) {
      log["Filename"] = m_filename;
      log["Reason"] = "File is not open";
      log["Position"] = 0;
      log["Size"] = count;
    }
  }
  uint64_t wanted = count;
  if (wanted == 0) {
    PRFileInfo64 info;
    if (PR_GetOpenFileInfo64(m_fd, &info) != PR_SUCCESS) {
      std::string reason = GetNsprErrorText();
      QZ_LOG_THROW(this, QZ_GENERIC_CANT_GET_FILE_INFORMATION, Error) {
        log["Filename"] = m_filename;
        log["Reason"] = reason;
      }
    }
    wanted = info.size > 0 ? static_cast<uint64_t>(info.size) : 0;
  }
  // The buffer holds one byte more than is read, in an unsigned int.
  if (wanted >= UINT_MAX) {
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_READ_FILE, Error) {
      log["Filename"] = m_filename;
      log["Reason"] = "File is too large to be read at once";
      log["Position"] = 0;
      log["Size"] = wanted;
    }
  }
  const unsigned int total = static_cast<unsigned int>(wanted);
  buffer.SetCapacity(total + 1);
  unsigned int done = 0;
  while (done < total) {
    const unsigned int rest = total - done;
    const PRInt32 chunk = rest > INT32_MAX ? INT32_MAX : static_cast<PRInt32>(rest);
    const PRInt32 result = PR_Read(m_fd, buffer.GetData() + done, chunk);
    if (result < 0) {
      std::string reason = GetNsprErrorText();
      QZ_LOG_THROW(this, QZ_GENERIC_CANT_READ_FILE, Error) {
        log["Filename"] = m_filename;
        log["Reason"] = reason;
        log["Position"] = done;
        log["Size"] = total;
      }
    }
    if (result == 0) break;
    done += static_cast<unsigned int>(result);
  }
  buffer.Resize(done);
}

bool FD::Exists(const std::string& name) {
  PRFileInfo64 info;
  return PR_GetFileInfo64(name.c_str(), &info) == PR_SUCCESS && info.type == PR_FILE_FILE;
}

namespace {

PRFileInfo64 FileInfo(const std::string& name) {
  PRFileInfo64 info;
  if (PR_GetFileInfo64(name.c_str(), &info) != PR_SUCCESS) {
    std::string reason = GetNsprErrorText();
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_GET_FILE_INFORMATION, Error) {
      log["Filename"] = name;
      log["Reason"] = reason;
    }
  }
  return info;
}

}  // namespace

uint64_t FD::GetSize(const std::string& name) { return static_cast<uint64_t>(FileInfo(name).size); }

int64_t FD::GetCreationTime(const std::string& name) { return FileInfo(name).creationTime; }

int64_t FD::GetModifyTime(const std::string& name) { return FileInfo(name).modifyTime; }

void FD::Delete(const std::string& name) {
  if (PR_Delete(name.c_str()) == PR_SUCCESS) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(nullptr, "Can not delete file '{File}' ('{Reason}').", Error) {
    log["File"] = name;
    log["Reason"] = reason;
  }
}

void FD::Rename(const std::string& oldName, const std::string& newName) {
  if (PR_Rename(oldName.c_str(), newName.c_str()) == PR_SUCCESS) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(nullptr, "Can not rename file '{File}' to '{NewFile}' ('{Reason}').", Error) {
    log["File"] = oldName;
    log["NewFile"] = newName;
    log["Reason"] = reason;
  }
}

// ---- Dir --------------------------------------------------------------------------

Dir::Dir() = default;

Dir::Dir(const std::string& name) { Open(name); }

Dir::~Dir() { Close(); }

void Dir::Open(const std::string& name) {
  Close();
  m_dir = PR_OpenDir(name.c_str());
  if (!m_dir) {
    std::string reason = GetNsprErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FOLDER, Error) {
      log["Folder"] = name;
      log["Reason"] = reason;
    }
  }
  m_name = name;
}

bool Dir::NextChild(std::string& name) {
  if (!m_dir) return false;
  PRDirEntry* entry = PR_ReadDir(m_dir, static_cast<PRDirFlags>(PR_SKIP_DOT | PR_SKIP_DOT_DOT));
  // The end of the listing is PR_NO_MORE_FILES_ERROR; anything else is a
  // failure that must not pass for the end.
  if (!entry && PR_GetError() == PR_NO_MORE_FILES_ERROR) return false;
  if (!entry || !entry->name) {
    std::string reason = GetNsprErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_READ_FOLDER, Error) {
      log["Folder"] = m_name;
      log["Reason"] = reason;
    }
  }
  name = entry->name;
  return true;
}

void Dir::Close() {
  if (!m_dir) return;
  PR_CloseDir(std::exchange(m_dir, nullptr));
  m_name.clear();
}

bool Dir::Exist(const std::string& name) {
  PRFileInfo64 info;
  return PR_GetFileInfo64(name.c_str(), &info) == PR_SUCCESS && info.type == PR_FILE_DIRECTORY;
}

namespace {
// Another thread or process may make the folder between the check and the
// call: a folder that exists afterwards is what was asked for.
bool MakeFolder(const std::string& name, bool existing_is_fine) {
  if (PR_MkDir(name.c_str(), 0700) == PR_SUCCESS) return true;
  return existing_is_fine && PR_GetError() == PR_FILE_EXISTS_ERROR && Dir::Exist(name);
}
}  // namespace

void Dir::Ensure(const std::string& name) {
  if (name.empty() || Exist(name)) return;
  const std::string parent = GetParentFolderPath(name);
  if (!parent.empty() && parent != name) Ensure(parent);
  if (MakeFolder(name, true)) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_CREATE_FOLDER, Error) {
    log["Folder"] = name;
    log["Reason"] = reason;
  }
}

void Dir::Create(const std::string& name) {
  const std::string parent = GetParentFolderPath(name);
  if (!parent.empty() && parent != name) Ensure(parent);
  if (MakeFolder(name, false)) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_CREATE_FOLDER, Error) {
    log["Folder"] = name;
    log["Reason"] = reason;
  }
}

void Dir::Delete(const std::string& name) {
  if (!Exist(name)) return;
  // A link to a folder goes, not what it points to.
  if (IsSymbolicLink(name)) {
    FD::Delete(WithoutTrailingSlashes(name));
    return;
  }
  std::vector<std::string> children;
  {
    Dir listing(name);
    std::string child;
    while (listing.NextChild(child)) children.push_back(child);
  }
  for (const std::string& child : children) {
    const std::string path = ChildPath(name, child);
    switch (KindOf(path)) {
      case EntryKind::File:
      case EntryKind::Link:
        FD::Delete(path);
        break;
      case EntryKind::Folder:
        Delete(path);
        break;
      case EntryKind::Other:
        break;  // left alone: the folder then cannot be removed
    }
  }
  if (PR_RmDir(name.c_str()) == PR_SUCCESS) return;
  std::string reason = GetNsprErrorText();
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_DELETE_FOLDER, Error) {
    log["Folder"] = name;
    log["Reason"] = reason;
  }
}

// ---- PasswordReader ---------------------------------------------------------------

std::string PasswordReader::GetFromStdin(const std::string& prompt) {
  std::lock_guard<std::mutex> one(g_prompt_mutex);
  return ReadPassword(stdin, stdout, prompt);
}

std::string PasswordReader::ReadPassword(std::FILE* input, std::FILE* output, const std::string& prompt) {
  constexpr int kLineSize = 200;
  char line[kLineSize] = {};
  int stored = 0;
  if (input != stdin) {
    if (std::fgets(line, kLineSize, input)) stored = static_cast<int>(std::strlen(line));
  } else {
    // Echo goes off before the prompt shows, so nothing typed after it is echoed.
    QuietTerminal quiet(fileno(input));
    std::fputs(prompt.c_str(), output);
    std::fflush(output);
    const int eraseKey = quiet.GetEraseKey();
    for (;;) {
      errno = 0;
      int key = std::fgetc(input);
      if (key == EOF && std::ferror(input) && errno == EINTR) {
        // A signal ended the read. Where a runtime takes signals only when a
        // library call it watches returns (the thread sanitizer's; stdio's
        // own read is not one), this query of the mask is such a call: the
        // handler runs now. Then read on.
        sigset_t current;
        pthread_sigmask(SIG_SETMASK, nullptr, &current);
        std::clearerr(input);
        continue;
      }
      if (key == EOF) key = 0;  // the end of the input ends the line like a NUL key
      if (key == 8 || key == 127 || key == eraseKey) {
        if (stored > 0) line[--stored] = '\0';
        continue;
      }
      if (stored < kLineSize - 1) line[stored++] = static_cast<char>(key);
      if (key == 0 || key == '\n' || key == '\r') break;
    }
    std::fputs("\n", output);
    std::fflush(output);
  }
  // The last byte is the key that ended the line (or, on a full line, the
  // last one that fitted).
  if (stored > 0) --stored;
  std::string password(line, static_cast<size_t>(stored));
  explicit_bzero(line, sizeof line);
  return password;
}

// ---- folders ----------------------------------------------------------------------

std::string GetCurrentFolder() {
  char* folder = getcwd(nullptr, 0);
  if (!folder) {
    std::string reason = GetSystemErrorText();
    QZ_LOG_THROW(nullptr, "Can not get current folder ('{Reason}').", Error) { log["Reason"] = reason; }
  }
  std::string text(folder);
  std::free(folder);
  return UriParser(text, true).ToString(UriParser::Format_Local);
}

void SetCurrentFolder(const std::string& folder) {
  if (chdir(CustomizeFolderSeparator(folder).c_str()) == 0) return;
  const int error = errno;
  std::string reason = GetSystemErrorText();
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_CHANGE_CUR_FOLDER, Error) {
    log["Folder"] = folder;
    log["Reason"] = reason;
    log["LastError"] = error;
  }
}

std::string TempFileName(const std::string& name, const std::string& variable) {
  std::string folder;
  if (!variable.empty()) folder = GetEnv(variable, "");
  if (folder.empty()) folder = GetEnv("TMP", "");
  if (folder.empty()) folder = GetEnv("TEMP", "");
  if (folder.empty()) folder = "/tmp";
  return GetAbsoluteFilename(folder, name);
}

std::string GetHomeFolder() {
  std::string home = GetEnv("HOME", "");
  if (home.empty()) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, storage.data(), storage.size(), &found) == ERANGE) {
      storage.resize(storage.size() * 2);
    }
    if (found && found->pw_dir) home = found->pw_dir;
  }
  if (home.empty()) home = GetEnv("APPDATA", "");
  if (home.empty()) home = GetEnv("USERPROFILE", "");
  if (home.empty()) return GetCurrentFolder();
  return UriParser(home, true).ToString(UriParser::Format_Local);
}

std::string GetUserTopVelmorFolder() { return GetAbsoluteFilename(GetHomeFolder(), kRepositoryFolderName); }

std::string GetUserVelmorFolder(const std::string& version) {
  return GetAbsoluteFilename(GetUserTopVelmorFolder(), version);
}

std::string GetUserVelmorFolder() { return GetUserVelmorFolder(kRepositoryVersion); }

std::string EnsureUserVelmorFolder() {
  std::string folder = GetUserVelmorFolder();
  Dir::Ensure(folder);
  return folder;
}

std::string GetExpandedPath(const std::string& path) {
  std::string text = path;
  ReplaceFirst(text, "$HOME", &GetHomeFolder);
  ReplaceFirst(text, "$VELMOR_HOME", &GetUserTopVelmorFolder);
  ReplaceFirst(text, "$VELMOR_USER_HOME", [] { return GetUserVelmorFolder(); });
  return UriParser(text, true).ToString(UriParser::Format_Local);
}

// ---- moving and copying -----------------------------------------------------------

void MvFile(const std::string& oldName, const std::string& newName) {
  // Before the static objects exist (and after) only one thread runs.
  std::optional<Lock<Mutex>> serialised;
  if (Mutex* mutex = g_move_mutex.Get()) serialised.emplace(*mutex);

  bool moved = rename(oldName.c_str(), newName.c_str()) == 0;
  if (moved) {
    // On disk: the new entry, and the old one's removal.
    const std::string newFolder = GetParentFolderPath(newName);
    const std::string oldFolder = GetParentFolderPath(oldName);
    moved = SyncFolder(newFolder) && (oldFolder == newFolder || SyncFolder(oldFolder));
  }
  if (moved) return;
  std::string reason = GetSystemErrorText();
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_MOVE_FILE, Error) {
    log["OldFilename"] = oldName;
    log["NewFilename"] = newName;
    log["Reason"] = reason;
  }
}

void CpFile(const std::string& source, const std::string& target) {
  FD in(source, PR_RDONLY, 0);
  FD out(target, PR_WRONLY | PR_CREATE_FILE | PR_EXCL, 0600);
  char chunk[2048];
  for (;;) {
    const PRInt32 count = PR_Read(in, chunk, sizeof chunk);
    if (count == 0) break;
    if (count < 0) {
      std::string reason = GetNsprErrorText();
      QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_READ_FILE, Error) {
        log["Filename"] = source;
        log["Reason"] = reason;
      }
    }
    out.Write(static_cast<const void*>(chunk), count);
  }
  // Closed here, not by the destructor, so that a failed sync is reported.
  out.Close();
  in.Close();
}

void CopyFolder(const std::string& source, const std::string& target) {
  std::vector<std::string> children;
  {
    Dir listing(source);
    std::string child;
    while (listing.NextChild(child)) children.push_back(child);
  }
  for (const std::string& child : children) {
    const std::string from = ChildPath(source, child);
    const std::string to = ChildPath(target, child);
    switch (KindOf(from)) {
      case EntryKind::File:
        CpFile(from, to);
        break;
      case EntryKind::Folder:
        Dir::Create(to);
        CopyFolder(from, to);
        break;
      case EntryKind::Link:
        CopyLink(from, to);
        break;
      case EntryKind::Other:
        break;
    }
  }
}

void CopyDistFolder(const std::string& programFile, const std::string& distName, const std::string& targetRoot,
                    const std::string& targetName) {
  const std::string target = targetName.empty() ? UriParser(targetRoot, true).ToString(UriParser::Format_Local)
                                                : GetAbsoluteFilename(targetRoot, targetName);
  if (Dir::Exist(target)) return;
  Dir::Create(target);
  const std::string programFolder = GetParentFolderPath(programFile);
  const std::string beside = GetAbsoluteFilename(programFolder, distName);
  if (Dir::Exist(beside)) {
    CopyFolder(beside, target);
    return;
  }
  const std::string above = GetAbsoluteFilename(programFolder, "../" + distName);
  if (Dir::Exist(above)) CopyFolder(above, target);
}

}  // namespace qz
