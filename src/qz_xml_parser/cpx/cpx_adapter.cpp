// The library's adapter and its two registrations in the module factory.
#include "qz_xml_parser/cpx/cpx_adapter.h"

namespace qz {

template class CpxAdapter<CpxAdapterTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxModuleFactory<::qz::CpxParserTypes_Basic>),
                         ::qz::CpxAdapter<::qz::CpxAdapterTypes_Basic>,
                         ::qz::CpxAdapter<::qz::CpxAdapterTypes_Basic>::GetAdapterXsiType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxModuleFactory<::qz::CpxParserTypes_Basic>),
                         ::qz::CpxAdapter<::qz::CpxAdapterTypes_Basic>,
                         ::qz::CpxAdapter<::qz::CpxAdapterTypes_Basic>::GetJavaAdapterXsiType())
