// "servicecfg": the servers' service configuration.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/service/qz_service_configuration.h"

namespace {
const qz_doc_tool::KindRegistrar kServiceCfg(
    "servicecfg", [] { return qz::Ptr<qz::XmlPtrObject>(new qz::ServiceConfiguration()); });
}  // namespace
