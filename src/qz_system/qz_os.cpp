#include "qz_system/qz_os.h"

#include <dirent.h>
#include <prerror.h>
#include <prinit.h>
#include <prprf.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <type_traits>
#include <vector>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_net_errors.h"
#include "qz_system/qz_to_string.h"

namespace qz {

namespace {

// ---- small helpers --------------------------------------------------------------

// Parses the leading decimal number of `text`; -1 when there is none.
long ParseLong(const char* text, const char* end) {
  long value = -1;
  std::from_chars(text, end, value);
  return value;
}

// Restores errno when the scope ends, so reading an error text does not change it.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : m_saved(errno) {}
  ~ErrnoKeeper() { errno = m_saved; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int m_saved;
};

// The ids of the process's threads; empty when /proc cannot be read.
std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> threads;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return threads;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    long id = ParseLong(name, name + std::strlen(name));
    if (id > 0) threads.push_back(static_cast<pid_t>(id));
  }
  closedir(dir);
  return threads;
}

bool DebuggerAttached() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return false;
  char line[256];
  long tracer = 0;
  static constexpr char kKey[] = "TracerPid:";
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
      const char* p = line + sizeof kKey - 1;
      while (*p == ' ' || *p == '\t') ++p;
      tracer = ParseLong(p, p + std::strlen(p));
      break;
    }
  }
  std::fclose(status);
  return tracer > 0;
}

// ---- priority and affinity ------------------------------------------------------

int NiceValue(QZProcessPriority priority) {
  switch (static_cast<unsigned>(priority)) {
    case PriorityRealtime: return -20;
    case PriorityHigh: return -10;
    case PriorityAboveNormal: return -5;
    case PriorityBelowNormal: return 10;
    case PriorityIdle: return 19;
    default: return 0;
  }
}

// Online processors below 64 as a mask; 0 when they cannot be read.
uint64_t SystemProcessorMask() {
  uint64_t mask = 0;
  if (std::FILE* online = std::fopen("/sys/devices/system/cpu/online", "re")) {
    char text[1024];
    if (std::fgets(text, sizeof text, online)) {
      // A list of ranges such as "0-3,6,8-11".
      const char* end = text + std::strlen(text);
      const char* p = text;
      while (p < end) {
        long first = -1;
        auto r = std::from_chars(p, end, first);
        if (r.ec != std::errc()) break;
        long last = first;
        p = r.ptr;
        if (p < end && *p == '-') {
          r = std::from_chars(p + 1, end, last);
          if (r.ec != std::errc()) break;
          p = r.ptr;
        }
        for (long cpu = first; cpu <= last && cpu < 64; ++cpu) mask |= uint64_t{1} << cpu;
        if (p < end && *p == ',') ++p; else break;
      }
    }
    std::fclose(online);
  }
  if (mask == 0) {
    long count = sysconf(_SC_NPROCESSORS_CONF);
    if (count >= 64) mask = ~uint64_t{0};
    else if (count > 0) mask = (uint64_t{1} << count) - 1;
  }
  return mask;
}

// ---- UTF-8 and wide text --------------------------------------------------------

constexpr char32_t kReplacement = 0xFFFD;

// One code point from NUL-terminated UTF-8, advancing `s`. An ill-formed
// sequence yields U+FFFD and consumes its maximal well-formed prefix (at least
// one byte); the NUL is never consumed as a continuation byte.
char32_t DecodeUtf8(const unsigned char*& s) {
  unsigned lead = *s++;
  if (lead < 0x80) return lead;
  int more;
  char32_t cp;
  unsigned low = 0x80, high = 0xBF;  // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;        // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;        // no overlong forms
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;
  }
  for (; more > 0; --more) {
    unsigned byte = *s;
    if (byte < low || byte > high) return kReplacement;
    cp = (cp << 6) | (byte & 0x3F);
    ++s;
    low = 0x80;
    high = 0xBF;
  }
  return cp;
}

uint32_t WideUnit(wchar_t c) {
  if constexpr (sizeof(wchar_t) == 2) return static_cast<uint16_t>(c);
  return static_cast<uint32_t>(c);
}

// One code point from NUL-terminated wide text, advancing `s`. A high-low
// surrogate pair is combined (also in 32-bit units); an unpaired surrogate and
// a value beyond U+10FFFF yield U+FFFD.
char32_t DecodeWide(const wchar_t*& s) {
  uint32_t unit = WideUnit(*s++);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    uint32_t next = WideUnit(*s);
    if (next >= 0xDC00 && next <= 0xDFFF) {
      ++s;
      return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
    }
    return kReplacement;
  }
  if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit > 0x10FFFF) return kReplacement;
  return unit;
}

// Writes the UTF-8 of `text` and a NUL into `out` (of `capacity` bytes), or only
// counts when `out` is null. Returns the count including the NUL; 0 when
// `capacity` is too small.
size_t WideToUtf8(const wchar_t* text, char* out, size_t capacity) {
  size_t count = 0;
  auto put = [&](unsigned byte) {
    if (out) {
      if (count >= capacity) return false;
      out[count] = static_cast<char>(byte);
    }
    ++count;
    return true;
  };
  while (*text) {
    char32_t cp = DecodeWide(text);
    bool ok;
    if (cp < 0x80) {
      ok = put(cp);
    } else if (cp < 0x800) {
      ok = put(0xC0 | (cp >> 6)) && put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      ok = put(0xE0 | (cp >> 12)) && put(0x80 | ((cp >> 6) & 0x3F)) && put(0x80 | (cp & 0x3F));
    } else {
      ok = put(0xF0 | (cp >> 18)) && put(0x80 | ((cp >> 12) & 0x3F)) && put(0x80 | ((cp >> 6) & 0x3F)) &&
           put(0x80 | (cp & 0x3F));
    }
    if (!ok) return 0;
  }
  return put(0) ? count : 0;
}

// The wide mirror of WideToUtf8, counted in wchar_t units.
size_t Utf8ToWide(const char* text, wchar_t* out, size_t capacity) {
  size_t count = 0;
  auto put = [&](uint32_t unit) {
    if (out) {
      if (count >= capacity) return false;
      out[count] = static_cast<wchar_t>(unit);
    }
    ++count;
    return true;
  };
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    char32_t cp = DecodeUtf8(s);
    bool ok;
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
      ok = put(0xD800 + ((cp - 0x10000) >> 10)) && put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      ok = put(cp);
    }
    if (!ok) return 0;
  }
  return put(0) ? count : 0;
}

// ---- run-time checks ------------------------------------------------------------

std::atomic<int> g_rtc_lock{0};

const char* CheckDescription(int check) {
  static const char* const kChecks[] = {
      "the stack pointer was not preserved across a call",
      "a conversion to a smaller type lost data",
      "the stack around a local variable was corrupted",
      "a local variable was used before it was initialized",
      "the stack around an alloca block was corrupted",
  };
  if (check >= 0 && check < static_cast<int>(std::size(kChecks))) return kChecks[check];
  return "unknown run-time check failure";
}

// The GNU strerror_r returns the text; the XSI one returns 0 and fills the buffer.
[[maybe_unused]] const char* StrErrorResult(char* result, char*) { return result; }
[[maybe_unused]] const char* StrErrorResult(int result, char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

// ---- process ----------------------------------------------------------------------

void Breakpoint() {
  if (DebuggerAttached()) std::raise(SIGTRAP);
}

bool SetProcessPriority(QZProcessPriority priority) {
  const int nice = NiceValue(priority);
  std::vector<pid_t> threads = ProcessThreads();
  if (threads.empty()) {
    setpriority(PRIO_PROCESS, 0, nice);
    errno = 0;
    int now = getpriority(PRIO_PROCESS, 0);
    return errno == 0 && now == nice;
  }
  // Linux keeps the nice value per thread, so the process's priority is that
  // of each of its threads.
  for (pid_t tid : threads) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  bool all = true;
  for (pid_t tid : threads) {
    errno = 0;
    int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == ESRCH) continue;  // the thread has ended meanwhile
    if (errno != 0 || now != nice) all = false;
  }
  return all;
}

void SetProcessorAffinity(uint64_t mask) {
  cpu_set_t current;
  CPU_ZERO(&current);
  if (sched_getaffinity(0, sizeof current, &current) != 0) return;
  uint64_t wanted = mask & SystemProcessorMask();
  if (wanted == 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (wanted & (uint64_t{1} << cpu)) CPU_SET(cpu, &set);
  }
  std::vector<pid_t> threads = ProcessThreads();
  if (threads.empty()) {
    sched_setaffinity(0, sizeof set, &set);
    return;
  }
  for (pid_t tid : threads) sched_setaffinity(tid, sizeof set, &set);
}

void GetCpuTime(int64_t& userTime, int64_t& kernelTime) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) usage = rusage{};
  userTime = static_cast<int64_t>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec;
  kernelTime = static_cast<int64_t>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec;
}

// ---- error texts ------------------------------------------------------------------

std::string GetSystemErrorText() {
  ErrnoKeeper keep;
  const int code = errno;
  std::string text;
  bool known = true;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  known = strerrordesc_np(code) != nullptr;  // strerror_r would invent "Unknown error N"
#endif
  if (known) {
    char buffer[512];
    buffer[0] = '\0';
    if (const char* found = StrErrorResult(strerror_r(code, buffer, sizeof buffer), buffer)) text = found;
  }
  if (text.empty()) {
    text = "Can't get system error message";
  } else {
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
  }
  return text + " (" + ToStringInternal(static_cast<unsigned>(code)) + ")";
}

std::string GetNsprErrorText() {
  ErrnoKeeper keep;
  const PRErrorCode code = PR_GetError();
  std::string text;
  if (const NsprErrorMap* map = NsprErrorMap::Find()) {
    text = map->GetErrorText(code);
  } else {
    // Before the static objects exist: NSPR's own table.
    const char* known = PR_ErrorToName(code) ? PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT) : nullptr;
    text = known ? std::string(known) : "Error code: " + ToStringInternal(static_cast<long>(code));
  }
  const PRInt32 osCode = PR_GetOSError();
  return text + " (" + ToStringInternal(static_cast<long>(code)) + "," + ToStringInternal(static_cast<uint32_t>(osCode)) + ")";
}

// ---- conversions ------------------------------------------------------------------

void ConvertUnicodeToUtf8(const wchar_t* text, boost::scoped_array<char>& out) {
  const size_t length = text ? WideToUtf8(text, nullptr, 0) : 0;
  if (length < 1) QZ_LOG_THROW(nullptr, "Can not get the length for unicode to utf8 conversion", Error) {}
  boost::scoped_array<char> converted(new char[length + 4]());
  if (WideToUtf8(text, converted.get(), length + 1) != length) {
    QZ_LOG_THROW(nullptr, "Can not convert from unicode to utf8", Error) {}
  }
  out.swap(converted);
}

void ConvertUnicodeToUtf8(const wchar_t* text, std::string& out) {
  boost::scoped_array<char> converted;
  ConvertUnicodeToUtf8(text, converted);
  out = converted.get();
}

std::string ConvertUnicodeToUtf8(const wchar_t* text) {
  std::string out;
  ConvertUnicodeToUtf8(text, out);
  return out;
}

void ConvertUtf8ToUnicode(const char* text, boost::scoped_array<wchar_t>& out) {
  const size_t length = text ? Utf8ToWide(text, nullptr, 0) : 0;
  if (length < 1) QZ_LOG_THROW(nullptr, "Can not get the length for utf8 to unicode conversion", Error) {}
  boost::scoped_array<wchar_t> converted(new wchar_t[length + 4]());
  if (Utf8ToWide(text, converted.get(), length + 1) != length) {
    QZ_LOG_THROW(nullptr, "Can not convert from utf8 to unicode", Error) {}
  }
  out.swap(converted);
}

void ConvertUtf8ToUnicode(const std::string& text, boost::scoped_array<wchar_t>& out) {
  ConvertUtf8ToUnicode(text.c_str(), out);
}

// ---- environment ------------------------------------------------------------------

std::string GetEnv(const std::string& name, const std::string& defaultValue) {
  // The environment holds bytes; the name goes in as it is, up to its first NUL.
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return defaultValue;
  return value;
}

// ---- run-time-check failures ------------------------------------------------------

int CatchRTCFailure(int /*errorType*/, const char* file, int line, const char* module, const char* format, ...) {
  QZ_TRACE_FUNCTION(nullptr);
  va_list args;
  va_start(args, format);
  const int check = va_arg(args, int);
  va_end(args);

  // Held until the process is gone, so a second failing thread waits here.
  while (g_rtc_lock.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();

  char report[2048];
  PR_snprintf(report, sizeof report, "Unrecoverable error: %s. %s:%d %s", CheckDescription(check),
              file ? file : "<unknown file>", line, module ? module : "<unknown module>");
  std::fputs(report, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  QZ_LOG(nullptr, "Terminating due to fatal error", Error) { log["error"] = report; }
  // The process ends next: buffered writers must put the report out first.
  LogManager::Get().Flush(true);

  PR_Abort();
  g_rtc_lock.store(0, std::memory_order_release);
  return 1;
}

void RegisterRunTimeCheckHandler() {
  // g++ and libstdc++ offer no hook through which their checks report; their
  // failures abort on their own.
}

}  // namespace qz
