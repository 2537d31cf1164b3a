#ifndef QZ_XML_PARSER_QZ_XML_PARSER_EXPORT_H
#define QZ_XML_PARSER_QZ_XML_PARSER_EXPORT_H
// Symbols of qz_xml_parser_lib. Default visibility: document classes, their
// template statics and dynamic_cast must be one across all libraries of a
// process.
#define QZ_XML_PARSER_EXPORT __attribute__((visibility("default")))
#endif
