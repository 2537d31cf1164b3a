#ifndef QZ_TESTS_QZ_XML_PARSER_DOC_TOOL_PLUGINS_LISTING_H
#define QZ_TESTS_QZ_XML_PARSER_DOC_TOOL_PLUGINS_LISTING_H

#include <ostream>

namespace qz_doc_tool {

// What start-up loaded from the plug-in folders, one line per item, in list
// order (the file last, since paths may hold blanks):
//   adapter NAME DIRECTION FILE
//   udf-file NAME FILE
//   udf-function NAME ZQLNAME FILE      ("-" for an empty ZQL name)
// Call between the creation and the destruction of the static objects.
void ListPlugins(std::ostream& out);

}  // namespace qz_doc_tool

#endif
