#ifndef QZ_TESTS_QZ_XML_PARSER_SZQL_SZQL_TEST_UTIL_H
#define QZ_TESTS_QZ_XML_PARSER_SZQL_SZQL_TEST_UTIL_H

// The query fixture (golden/szql/queries.xml, one statement of every
// data-manipulation and execute kind) and lookups into what it reads.

#include <algorithm>
#include <string>
#include <vector>

#include "qz_xml_parser/szql/szql_module.h"

namespace qz_test {

inline const std::string kSzqlNs = "http://www.velmor.com/szql/2007/04/";

// The fixture, read into a new module.
inline qz::Ptr<qz::szql::Module> ReadQueryFixture() {
  qz::Ptr<qz::szql::Module> module(new qz::szql::Module());
  module->XmlReadFromFile(std::string(QZ_GOLDEN_DIR) + "/szql/queries.xml");
  return module;
}

// The module's statement `name`, of kind Kind (std::bad_cast otherwise).
template <class Kind>
Kind& StatementNamed(qz::szql::Module& module, const char* name) {
  return dynamic_cast<Kind&>(*module.GetStatements().GetObjectByName(name));
}

// The names of a set of data sources, sorted.
inline std::vector<std::string> Names(const qz::szql::LocalDataSourceEndpoint::DataSources& sources) {
  std::vector<std::string> names;
  for (const qz::Ptr<qz::szql::NamedDataSource>& source : sources) names.push_back(source->GetName());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qz_test

#endif
