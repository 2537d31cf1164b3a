#ifndef QZ_XML_PARSER_COMMON_CPX_ADAPTER_TYPE_H
#define QZ_XML_PARSER_COMMON_CPX_ADAPTER_TYPE_H

// The xsi:type of a plan adapter module: "AdapterType" in the CPX namespace.
// The plan adapter reports it as its own type, and a loaded adapter of a CPL
// module takes it as its module type until told otherwise.

#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_qname.h"

namespace qz {

inline constexpr char kCpxAdapterTypeLocalName[] = "AdapterType";

// A new name each call (empty prefix). Never throws but for memory.
inline XmlQName GetCpxAdapterXsiType() { return XmlQName(kCpxAdapterTypeLocalName, GetCpxNamespaceUri(), ""); }

}  // namespace qz

#endif
