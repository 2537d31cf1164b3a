#include "qz_xml_parser/doc_tool/plugins_listing.h"

#include "qz_xml_parser/adl/cpx_adl.h"
#include "qz_xml_parser/udf/cpx_udf.h"

namespace qz_doc_tool {

void ListPlugins(std::ostream& out) {
  const qz::AdapterDefinitionsList& adapters = qz::AdapterDefinitionsList::Get();
  for (unsigned int i = 0; i < adapters.GetSize(); ++i) {
    const qz::Ptr<qz::AdapterDefinition>& adapter = adapters.GetObjectByPos(i);
    out << "adapter " << adapter->GetName() << ' '
        << qz::AdapterDefinition::AdapterDirection2String(adapter->GetDirection()) << ' '
        << adapter->GetSourceFileUri() << '\n';
  }
  const qz::UserDefinedFunctionsFileList& files = qz::UserDefinedFunctionsList::GetUserDefinedFunctionsFileList();
  for (unsigned int i = 0; i < files.GetSize(); ++i) {
    const qz::Ptr<qz::UserDefinedFunctions>& file = files.GetObjectByPos(i);
    out << "udf-file " << file->GetName() << ' ' << file->GetSourceFileUri() << '\n';
  }
  const qz::UserDefinedFunctionList& functions = qz::UserDefinedFunctionsList::GetUserDefinedFunctionsList();
  for (unsigned int i = 0; i < functions.GetSize(); ++i) {
    const qz::Ptr<qz::UserDefinedFunction>& function = functions.GetObjectByPos(i);
    const std::string& zqlName = function->GetZqlNameAttribute();
    out << "udf-function " << function->GetName() << ' ' << (zqlName.empty() ? "-" : zqlName) << ' '
        << function->GetSourceFileUri() << '\n';
  }
}

}  // namespace qz_doc_tool
