// "cluster": the configuration of a cluster of managers.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/manager/cpx_manager_cluster.h"

namespace {
const qz_doc_tool::KindRegistrar kCluster("cluster", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxManagerCluster());
});
}  // namespace
