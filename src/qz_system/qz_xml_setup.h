#ifndef QZ_SYSTEM_QZ_XML_SETUP_H
#define QZ_SYSTEM_QZ_XML_SETUP_H

// libxml2 for the whole process: set up once by a static object (level -999)
// before every factory, preference or manager exists, cleaned up after all of
// them are gone. libxml2 then allocates from the shared allocator, records line
// numbers in parsed nodes and reports its errors as "libxml2 error" log
// messages. The error functions are per thread in libxml2: the set-up installs
// them on the initialising thread and as the default of threads made later.
//
// Every function here may be called on any thread.

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_system_export.h"

namespace qz {

// Constructing it sets libxml2 up, destroying it cleans libxslt (when it is in
// the process) and libxml2 up. Only the static object of the library makes one.
class XmlInitializer {
 public:
  XmlInitializer();
  XmlInitializer(const XmlInitializer&) = delete;
  XmlInitializer& operator=(const XmlInitializer&) = delete;
  ~XmlInitializer();
};

// The parse option that keeps line numbers past 65535 (libxml2 2.9 and
// later); 0 where libxml2 lacks it. Every parse of the system passes it.
#if LIBXML_VERSION >= 20900
inline constexpr int kXmlParseBigLines = XML_PARSE_BIG_LINES;
#else
inline constexpr int kXmlParseBigLines = 0;
#endif

// libxml2's generic error function: logs "libxml2 error" (Error, log only) with
// "message" the formatted text, cut to 1,023 characters. Never throws.
QZ_SYSTEM_EXPORT void XmlErrorHandler(void* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// libxml2's structured error function: logs "libxml2 error" (Error, log only)
// with the ten values of the error; a null error or one of code 0 is ignored.
// Never throws: a message that cannot be built is dropped.
QZ_SYSTEM_EXPORT void XmlStructuredErrorHandler(void* context, xmlErrorPtr error);

// A structured error function that writes nothing: for a parse whose failure
// the caller reports itself.
QZ_SYSTEM_EXPORT void XmlIgnoreError(void* context, xmlErrorPtr error);

// libxml2 keeps its structured error function per thread. While a scope
// lives, the function it was given (or, made without one, whatever was there)
// reports the thread's errors; at its end the function and context it found
// are back. Scopes nest; a scope belongs to the thread that made it.
class QZ_SYSTEM_EXPORT XmlStructuredErrorScope {
 public:
  XmlStructuredErrorScope();
  explicit XmlStructuredErrorScope(xmlStructuredErrorFunc handler);
  XmlStructuredErrorScope(const XmlStructuredErrorScope&) = delete;
  XmlStructuredErrorScope& operator=(const XmlStructuredErrorScope&) = delete;
  ~XmlStructuredErrorScope();

 private:
  xmlStructuredErrorFunc m_handler;
  void* m_context;
  // Without a handler of its own the scope only puts back what it found.
  bool m_installed = true;
};

// The name of a libxml2 error domain ("parser", "namespace", ...) or level
// ("none", "warning", "error", "fatal"); "" for a number without a name.
QZ_SYSTEM_EXPORT const char* XmlErrorDomainName(long domain);
QZ_SYSTEM_EXPORT const char* XmlErrorLevelName(long level);

// The ten named values of an error, in a fixed order: "message", "domain-code",
// "domain", "error-code", "level-code", "level", "file" (URL escapes undone),
// "line", "column" and "element". Empty for a null error or one of code 0.
// Throws (logged) when the file name holds a malformed escape.
QZ_SYSTEM_EXPORT std::vector<std::pair<const char*, std::string>> GetXmlErrorValues(const xmlError* error);

// Adds the ten values to a log statement's message (or anything indexed by
// value name), normally with xmlGetLastError(). Throws as GetXmlErrorValues.
template <class Message>
void AddXmlErrorValues(Message& message, const xmlError* error) {
  for (auto& [name, value] : GetXmlErrorValues(error)) message[name] = value;
}

}  // namespace qz

#endif
