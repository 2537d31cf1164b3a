#include "qz_xml_parser/manager/cpx_window_index_types.h"

#include "qz_system/qz_uri_parser.h"

namespace qz {

// A null namespace text becomes the empty namespace in XmlQName.
#define QZ_WINDOW_INDEX_TYPE(function, localName) \
  XmlQName CpxWindowIndexTypes::function() { return XmlQName(localName, GetCpxNamespaceUri(), ""); }
#include "qz_xml_parser/manager/cpx_window_index_types.def"
#undef QZ_WINDOW_INDEX_TYPE

}  // namespace qz
