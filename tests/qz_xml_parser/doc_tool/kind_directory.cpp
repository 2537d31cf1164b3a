// "directory": a CPL-to-CPX directory.
#include "qz_xml_parser/cpl/cpl_cpx_directory.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {
const qz_doc_tool::KindRegistrar kDirectory("directory", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CplCpxDirectory());
});
}  // namespace
