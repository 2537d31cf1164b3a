#ifndef QZ_SYSTEM_QZ_OS_H
#define QZ_SYSTEM_QZ_OS_H

// Process-level services of the operating system. Other code reaches the
// platform through these functions rather than calling it itself.
//
// All strings are UTF-8. Wide text (wchar_t) is the platform's wide encoding:
// UTF-32 here, where wchar_t is 32 bits (one unit per code point); UTF-16 where
// wchar_t is 16 bits. Every function may be called from any thread.

#include <boost/scoped_array.hpp>

#include <cstdint>
#include <string>

#include "qz_system/qz_system_export.h"

namespace qz {

// Values outside 0..5 are accepted and request PriorityNormal.
enum QZProcessPriority {
  PriorityRealtime = 0,
  PriorityHigh = 1,
  PriorityAboveNormal = 2,
  PriorityNormal = 3,
  PriorityBelowNormal = 4,
  PriorityIdle = 5,
};

// Traps into an attached debugger, then returns. Without a debugger it returns
// at once (a trap would kill the process).
QZ_SYSTEM_EXPORT void Breakpoint();

// Gives every thread of the process the nice value of the level (realtime -20,
// high -10, above normal -5, normal 0, below normal 10, idle 19); threads made
// later inherit it from their creator. True when every thread then has it;
// false when the system refused (raising the priority needs the privilege).
QZ_SYSTEM_EXPORT bool SetProcessPriority(QZProcessPriority priority);

// Restricts every thread of the process to the processors of `mask` (bit n is
// processor n) that the system has online. Does nothing, silently, when the
// affinity cannot be read or no processor of the mask exists.
QZ_SYSTEM_EXPORT void SetProcessorAffinity(uint64_t mask);

// The CPU time the process has consumed so far, in microseconds, in user mode
// and in kernel mode. Both are 0 if the system cannot tell.
QZ_SYSTEM_EXPORT void GetCpuTime(int64_t& userTime, int64_t& kernelTime);

// The calling thread's errno as "<text> (<code>)", line breaks in the text
// turned into blanks; "Can't get system error message (<code>)" for a code the
// system has no text for. Leaves errno unchanged; call it before anything else
// can change errno.
QZ_SYSTEM_EXPORT std::string GetSystemErrorText();

// The calling thread's NSPR error as "<text> (<nspr code>,<os code>)": the text
// the NSPR error map (qz_net_errors.h) has for the code, NSPR's own while the
// map does not exist, or "Error code: <code>" when there is none; the os code
// is the operating-system error NSPR recorded with it, as an unsigned number.
// Leaves errno and the NSPR error unchanged.
QZ_SYSTEM_EXPORT std::string GetNsprErrorText();

// Conversions between wide text and UTF-8. Each converts up to the first NUL.
// Malformed input is not an error: an unpaired surrogate, a value beyond
// U+10FFFF or an ill-formed UTF-8 sequence (each maximal ill-formed part) comes
// out as U+FFFD; a high-low surrogate pair in wide text is taken as the one
// character it encodes. A null `text` is logged and thrown as qz::ExceptionType.
//
// The array forms replace (and so free) what `out` held with a new array that
// holds the NUL-terminated result and is 4 units longer than it, NUL included.
// The caller owns the array through `out`.
QZ_SYSTEM_EXPORT void ConvertUnicodeToUtf8(const wchar_t* text, boost::scoped_array<char>& out);
QZ_SYSTEM_EXPORT void ConvertUnicodeToUtf8(const wchar_t* text, std::string& out);
QZ_SYSTEM_EXPORT std::string ConvertUnicodeToUtf8(const wchar_t* text);
QZ_SYSTEM_EXPORT void ConvertUtf8ToUnicode(const char* text, boost::scoped_array<wchar_t>& out);
QZ_SYSTEM_EXPORT void ConvertUtf8ToUnicode(const std::string& text, boost::scoped_array<wchar_t>& out);

// The value of the environment variable `name`, or `defaultValue` when it is
// unset or set to the empty text. The value's bytes are returned as they are.
QZ_SYSTEM_EXPORT std::string GetEnv(const std::string& name, const std::string& defaultValue);

// Reports a failed run-time check and aborts the process: writes
// "Unrecoverable error: <check>. <file>:<line> <module>" and a line end to
// standard error and logs "Terminating due to fatal error" (Error, value
// "error" = that report). The first variable argument must be the int number
// of the failed check; `errorType` and `format` are not used; null `file` and
// `module` read "<unknown file>" and "<unknown module>". Concurrent failures
// are reported one at a time. Returns 1 only if the abort returns.
QZ_SYSTEM_EXPORT int CatchRTCFailure(int errorType, const char* file, int line, const char* module,
                                     const char* format, ...);

// Installs CatchRTCFailure as the compiler runtime's run-time-check report
// function. This toolchain has no such runtime hook, so it does nothing here.
QZ_SYSTEM_EXPORT void RegisterRunTimeCheckHandler();

}  // namespace qz

#endif
