// "szql": a structured ZQL document (one module). Its endpoints are what each
// statement reads and writes, one line per statement in list order:
//
//   s1 InsertInto: {Readings} / {Hot}
//
// each set sorted by name (the model orders them by identity).
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace {

void PrintNames(const qz::szql::LocalDataSourceEndpoint::DataSources& sources, std::ostream& out) {
  std::vector<std::string> names;
  for (const qz::Ptr<qz::szql::NamedDataSource>& source : sources) names.push_back(source->GetName());
  std::sort(names.begin(), names.end());
  out << "{";
  for (size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : ", ") << names[i];
  out << "}";
}

void ListEndpoints(const qz::XmlPtrObject& document, std::ostream& out) {
  const auto& statements = dynamic_cast<const qz::szql::Module&>(document).GetStatements();
  for (unsigned int position = 0; position < statements.GetSize(); ++position) {
    const qz::szql::Statement& statement = *statements.GetObjectByPos(position);
    out << statement.GetName() << " " << statement.GetXsiType().GetLocalName() << ": ";
    PrintNames(statement.GetLocalDataSources(), out);
    out << " / ";
    PrintNames(statement.GetLocalDataSinks(), out);
    out << "\n";
  }
}

const qz_doc_tool::KindRegistrar kSzql("szql", [] { return qz::Ptr<qz::XmlPtrObject>(new qz::szql::Module()); });
const qz_doc_tool::EndpointsRegistrar kSzqlEndpoints("szql", ListEndpoints);

}  // namespace
