#ifndef QZ_TESTS_QZ_XML_PARSER_DOC_TOOL_DOC_KINDS_H
#define QZ_TESTS_QZ_XML_PARSER_DOC_TOOL_DOC_KINDS_H

// The document kinds qz_doc_tool knows. Each kind is one source file of this
// folder that registers itself while the program loads:
//
//   const qz_doc_tool::KindRegistrar kStatus("status", [] {
//     return qz::Ptr<qz::XmlPtrObject>(new qz::StatusInfo());
//   });

#include <ostream>
#include <string>
#include <vector>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_xml_object.h"

namespace qz_doc_tool {

// A new, empty document of the kind, ready to read itself.
using NewDocument = qz::Ptr<qz::XmlPtrObject> (*)();

// Enters the kind into the table; a static object of the kind's source file.
// A name registered twice keeps its first entry.
class KindRegistrar {
 public:
  KindRegistrar(const char* name, NewDocument make);
};

// Prints what the parts of a document read and write, one line per part (for
// "qz_doc_tool endpoints KIND IN"); the document is of the kind's own class.
using ListEndpoints = void (*)(const qz::XmlPtrObject& document, std::ostream& out);

// Enters the kind's lister; a static object of the kind's source file. A kind
// without one has no endpoints.
class EndpointsRegistrar {
 public:
  EndpointsRegistrar(const char* name, ListEndpoints list);
};

// The kind's maker; null for an unknown name.
NewDocument FindKind(const std::string& name);
// The kind's lister; null when it has none.
ListEndpoints FindEndpoints(const std::string& name);
// Every registered name, in order.
std::vector<std::string> KindNames();

}  // namespace qz_doc_tool

#endif
