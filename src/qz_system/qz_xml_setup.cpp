#include "qz_system/qz_xml_setup.h"

#include <dlfcn.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlversion.h>

#include <cstdarg>
#include <clocale>
#include <cstdio>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string.h"

namespace qz {

namespace {

// The oldest libxml2 the system is written against (2.6.27).
constexpr int kRequiredLibxmlVersion = 20627;

StaticObject<XmlInitializer> g_xml_initializer(-999);

// Formats in the "C" locale whatever locale the program chose, so numbers in
// libxml2's messages always read the same. The locale object is made once and
// only read afterwards; uselocale affects the calling thread alone.
std::string FormatInCLocale(const char* format, va_list args) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char buffer[1024];
  locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (cLocale) uselocale(previous);
  if (length < 0) return std::string();
  // vsnprintf reports the full length; the buffer holds its first 1023 characters.
  return std::string(buffer, length < int(sizeof buffer) ? size_t(length) : sizeof buffer - 1);
}

}  // namespace

XmlInitializer::XmlInitializer() {
  // Before the library allocates anything, so every block it hands out (and
  // that other code frees with xmlFree) comes from the shared allocator.
  xmlMemSetup(QZMemoryFuncFree, QZMemoryFuncMalloc, QZMemoryFuncRealloc, QZMemoryFuncStrdup);
  // Reports an incompatible library through the generic error function; the
  // set-up goes on whatever it finds.
  xmlCheckVersion(kRequiredLibxmlVersion);
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, XmlErrorHandler);
  xmlThrDefSetGenericErrorFunc(nullptr, XmlErrorHandler);
  xmlSetStructuredErrorFunc(nullptr, XmlStructuredErrorHandler);
  xmlThrDefSetStructuredErrorFunc(nullptr, XmlStructuredErrorHandler);
  // Source positions of documents and reader contexts rest on these.
  xmlLineNumbersDefault(1);
  xmlThrDefLineNumbersDefaultValue(1);
}

XmlInitializer::~XmlInitializer() {
  // libxslt is cleaned up only when some library of the process brought it in.
  using CleanupFunction = void (*)();
  if (void* symbol = dlsym(RTLD_DEFAULT, "xsltCleanupGlobals")) reinterpret_cast<CleanupFunction>(symbol)();
  xmlCleanupParser();
}

void XmlErrorHandler(void*, const char* format, ...) {
  try {
    QZ_LOG(nullptr, "libxml2 error", Error) {
      va_list args;
      va_start(args, format);
      std::string text = format ? FormatInCLocale(format, args) : std::string();
      va_end(args);
      log["message"] = text;
    }
  } catch (...) {
    // Called from inside libxml2: nothing may unwind through it.
  }
}

void XmlStructuredErrorHandler(void*, xmlErrorPtr error) {
  if (error == nullptr || error->code == 0) return;
  try {
    QZ_LOG(nullptr, "libxml2 error", Error) { AddXmlErrorValues(log, error); }
  } catch (...) {
    // As above: the message is dropped and the library carries on.
  }
}

void XmlIgnoreError(void*, xmlErrorPtr) {}

namespace {

// Where libxml2 keeps the calling thread's structured error function and its
// context. The places stay put for the thread's life; asking libxml2 for them
// on every parse step costs more than the step's own work.
struct ErrorSlots {
  xmlStructuredErrorFunc* handler;
  void** context;
};

const ErrorSlots& ThreadErrorSlots() {
  thread_local const ErrorSlots slots{__xmlStructuredError(), __xmlStructuredErrorContext()};
  return slots;
}

}  // namespace

XmlStructuredErrorScope::XmlStructuredErrorScope()
    : m_handler(*ThreadErrorSlots().handler), m_context(*ThreadErrorSlots().context) {}

XmlStructuredErrorScope::XmlStructuredErrorScope(xmlStructuredErrorFunc handler) : XmlStructuredErrorScope() {
  // Usually the thread has it already: nothing to install, nothing to put back.
  m_installed = handler != m_handler || m_context != nullptr;
  if (m_installed) xmlSetStructuredErrorFunc(nullptr, handler);
}

XmlStructuredErrorScope::~XmlStructuredErrorScope() {
  if (m_installed) xmlSetStructuredErrorFunc(m_context, m_handler);
}

const char* XmlErrorDomainName(long domain) {
  switch (domain) {
    case 1: return "parser";
    case 3: return "namespace";
    case 4: return "dtd";
    case 5: return "html";
    case 6: return "memory";
    case 7: return "output";
    case 8: return "i/o";
    case 11: return "xinclude";
    case 12: return "xpath";
    case 13: return "xpointer";
    case 14: return "regexp";
    case 16: return "schemas parser";
    case 17: return "schemas validity";
    case 18: return "relax-ng parser";
    case 19: return "relax-ng validity";
    case 20: return "catalog";
    case 21: return "c14n";
    case 22: return "xslt";
    case 23: return "validity";
    default: return "";
  }
}

const char* XmlErrorLevelName(long level) {
  switch (level) {
    case 0: return "none";
    case 1: return "warning";
    case 2: return "error";
    case 3: return "fatal";
    default: return "";
  }
}

std::vector<std::pair<const char*, std::string>> GetXmlErrorValues(const xmlError* error) {
  std::vector<std::pair<const char*, std::string>> values;
  if (error == nullptr || error->code == 0) return values;
  const xmlNode* node = static_cast<const xmlNode*>(error->node);
  const bool namedElement = node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr;
  values.reserve(10);
  values.emplace_back("message", error->message ? error->message : "");
  values.emplace_back("domain-code", ToString(long(error->domain)));
  values.emplace_back("domain", XmlErrorDomainName(error->domain));
  values.emplace_back("error-code", ToString(long(error->code)));
  values.emplace_back("level-code", ToString(long(error->level)));
  values.emplace_back("level", XmlErrorLevelName(error->level));
  values.emplace_back("file", error->file ? UrlUnescape(error->file) : std::string());
  values.emplace_back("line", ToString(long(error->line)));
  values.emplace_back("column", ToString(long(error->int2)));
  values.emplace_back("element", namedElement ? reinterpret_cast<const char*>(node->name) : "");
  return values;
}

}  // namespace qz
