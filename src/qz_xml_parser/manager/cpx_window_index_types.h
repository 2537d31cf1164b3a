#ifndef QZ_XML_PARSER_MANAGER_CPX_WINDOW_INDEX_TYPES_H
#define QZ_XML_PARSER_MANAGER_CPX_WINDOW_INDEX_TYPES_H

// The kinds of index a window primitive keeps over its tuples, named by the
// index's xsi:type: lookups of keys less, less or equal, equal, greater or
// equal and greater than a value, and equality lookups on an index whose key
// is the window's group-by key (EqualFromGroupByWindowIndexType). The rows
// are in cpx_window_index_types.def.
//
// Each call builds a new name from GetCpxNamespaceUri() with an empty prefix:
// nothing is cached, so the functions answer at any time (also while static
// objects are created or destroyed), from any thread, and never fail (short
// of memory). Compare types by namespace and local name (XmlQName ==), never
// by prefix.

#include "qz_system/qz_xml_qname.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CpxWindowIndexTypes {
 public:
#define QZ_WINDOW_INDEX_TYPE(function, localName) static XmlQName function();
#include "qz_xml_parser/manager/cpx_window_index_types.def"
#undef QZ_WINDOW_INDEX_TYPE
};

}  // namespace qz

#endif
