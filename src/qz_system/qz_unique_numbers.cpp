#include "qz_system/qz_unique_numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

const char kDataFileName[] = "qz_unique_numbers.data";
const char kLockFileName[] = "qz_unique_numbers.lock";
const char kFolderVariable[] = "QZ_TEST_TMP";

XmlQName CpxName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }

std::string ErrnoText(int error) { return std::strerror(error); }

// An flock on the lock file. The holder deletes the file before it lets go,
// so a waiter that wakes up on a deleted file starts over with a fresh one;
// a holder that dies leaves the file but not the lock.
class LockFile {
 public:
  explicit LockFile(const std::string& path) : m_path(path) {
    for (;;) {
      m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (m_fd < 0) Fail(errno);
      int rc;
      do {
        rc = flock(m_fd, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        const int error = errno;
        close(m_fd);
        Fail(error);
      }
      struct stat held {};
      struct stat named {};
      if (fstat(m_fd, &held) == 0 && lstat(m_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        return;
      }
      close(m_fd);  // the previous holder deleted it meanwhile
    }
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() {
    unlink(m_path.c_str());
    close(m_fd);
  }

 private:
  [[noreturn]] void Fail(int error) {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = m_path;
      log["Reason"] = ErrnoText(error);
    }
    QZ_UNREACHABLE();
  }

  std::string m_path;
  int m_fd = -1;
};

[[noreturn]] void FailWrite(const std::string& temporary, int error) {
  unlink(temporary.c_str());
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_WRITE_FILE, Error) {
    log["Filename"] = temporary;
    log["Reason"] = ErrnoText(error);
  }
  QZ_UNREACHABLE();
}

// Replaces the file by `text` through a temporary file and rename, so that a
// request after a crash sees the old or the new content whole.
void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  // A leftover of a killed writer; the lock is held, so nobody else uses it.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) FailWrite(temporary, errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      FailWrite(temporary, error);
    }
    done += static_cast<size_t>(written);
  }
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    FailWrite(temporary, error);
  }
  if (close(fd) != 0) FailWrite(temporary, errno);
  try {
    MvFile(temporary, path);
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}

// Makes the folder and its missing parents (0700). Unlike a test-then-create,
// a folder made meanwhile by another thread or process is no failure.
void EnsureFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  int error = errno;
  if (error == ENOENT) {
    const std::string parent = GetParentFolderPath(folder);
    if (!parent.empty() && parent != folder) {
      EnsureFolder(parent);
      if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
      error = errno;
    }
  }
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_CREATE_FOLDER, Error) {
    log["Folder"] = folder;
    log["Reason"] = ErrnoText(error);
  }
}

// The user's own folder under the temporary folder: a real folder, owned by
// the user, open to nobody else (fixed to 0700 when it is the user's).
std::string EnsurePrivateFolder() {
  const std::string folder =
      TempFileName("qz_unique_numbers-" + ToString(static_cast<unsigned long long>(geteuid())), "");
  EnsureFolder(folder);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  std::string reason;
  if (fd < 0) {
    reason = ErrnoText(errno);
  } else if (fstat(fd, &info) != 0) {
    reason = ErrnoText(errno);
  } else if (info.st_uid != geteuid()) {
    reason = "owned by another user";
  } else if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    reason = ErrnoText(errno);
  }
  if (fd >= 0) close(fd);
  if (!reason.empty()) {
    QZ_LOG_THROW(nullptr, "Folder '{Folder}' can not hold the unique numbers: {Reason}", Error) {
      log["Folder"] = folder;
      log["Reason"] = reason;
    }
  }
  return folder;
}

}  // namespace

// ---- UniqueNumberGeneratorRange

UniqueNumberGeneratorRange::UniqueNumberGeneratorRange(const std::string& name, AliasTarget* parent)
    : XmlNamedObject(name, parent) {}

UniqueNumberGeneratorRange::~UniqueNumberGeneratorRange() = default;

XmlQName UniqueNumberGeneratorRange::GetElementName() {
  static const XmlQName name("Range", GetCplNamespaceUri(), "");
  return name;
}

void UniqueNumberGeneratorRange::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  const bool empty = context.IsEndElement();
  XmlObject::DoReadContent(context);
  if (empty) return;
  m_start = context.ReadElementValue<unsigned int>(CpxName("Start"), 0);
  m_end = context.ReadElementValue<unsigned int>(CpxName("End"), 0);
  m_cur = context.ReadElementValue<unsigned int>(CpxName("Cur"), 0);
}

void UniqueNumberGeneratorRange::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  const std::pair<const char*, uint32_t> values[] = {{"Start", m_start}, {"End", m_end}, {"Cur", m_cur}};
  for (const auto& [name, value] : values) {
    context.WriteStartElement(CpxName(name));
    context.WriteEndElement(ToString(static_cast<unsigned long long>(value)));
  }
}

// ---- UniqueNumberGeneratorData

UniqueNumberGeneratorData::UniqueNumberGeneratorData() = default;

UniqueNumberGeneratorData::~UniqueNumberGeneratorData() { m_ranges.RemoveAllObjects(); }

XmlQName UniqueNumberGeneratorData::GetXmlElementName() const { return CpxName("UniqueNumberGeneratorData"); }

void UniqueNumberGeneratorData::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  const bool empty = context.IsEndElement();
  XmlObject::DoReadContent(context);
  // The ranges get no parent: nothing needs to reach the data from a range.
  if (!empty) m_ranges.ReadList(context, nullptr);
}

void UniqueNumberGeneratorData::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  m_ranges.WriteList(context);
}

// ---- UniqueNumbers

UniqueNumbers::UniqueNumbers(const std::string& range, uint32_t first, uint32_t last, uint32_t count)
    : m_begin(Get(range, first, last, count)), m_end(m_begin + count) {}

uint32_t UniqueNumbers::GetUniquePortNumber(uint32_t first, uint32_t last) {
  return UniqueNumbers("unique-port", first, last, 1).begin();
}

uint32_t UniqueNumbers::GetUniqueTableNumber(uint32_t first, uint32_t last) {
  return UniqueNumbers("unique-table", first, last, 1).begin();
}

std::string UniqueNumbers::GetFolder() {
  const char* chosen = std::getenv(kFolderVariable);
  if (chosen == nullptr || *chosen == '\0') return EnsurePrivateFolder();
  // The caller's choice of folder, shared by whoever sets the same one.
  const std::string folder = GetParentFolderPath(TempFileName(kDataFileName, kFolderVariable));
  EnsureFolder(folder);
  return folder;
}

uint32_t UniqueNumbers::Get(const std::string& range, uint32_t first, uint32_t last, uint32_t count) {
  // A name the file could not read back would break every later request.
  if (range.empty() || !UniqueNumberGeneratorRange::IsNameValid(range)) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_malformed_name, Error) { log["name"] = range; }
  }

  const std::string folder = GetFolder();
  LockFile lock(GetAbsoluteFilename(folder, kLockFileName));

  const std::string dataPath = GetAbsoluteFilename(folder, kDataFileName);
  Ptr<UniqueNumberGeneratorData> data(new UniqueNumberGeneratorData());
  if (FD::Exists(dataPath)) data->XmlReadFromFile(dataPath);

  UniqueNumberGeneratorData::RangeList& ranges = data->GetRanges();
  PtrView<UniqueNumberGeneratorRange> found = ranges.FindObjectByName(range);
  Ptr<UniqueNumberGeneratorRange> item;
  if (found) {
    item = Ptr<UniqueNumberGeneratorRange>(found);
  } else {
    item = Ptr<UniqueNumberGeneratorRange>(new UniqueNumberGeneratorRange(range, nullptr));
    ranges.AddObject(item);
  }

  item->SetStart(first);
  item->SetEnd(last);
  // A block is handed out from the current position only when it ends
  // strictly below the bound. The sum is taken in 64 bits: wrapped round in
  // 32 bits it would hand out numbers beyond the bound near the top.
  if (uint64_t{first} + item->GetCur() + count >= last) item->SetCur(0);
  const uint32_t result = first + item->GetCur();
  item->SetCur(item->GetCur() + count);

  ReplaceFile(dataPath, data->XmlWriteToBuffer(0u, dataPath, false));
  return result;
}

}  // namespace qz
