// The six registries of the polymorphic plan document families. Each is a
// static object of its registry type, created at level -500 when the frame
// starts; the kinds register themselves at level -499 from their own sources.
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor_types.h"

#include "qz_xml_parser/cpx/cpx_module.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"

namespace qz {

template class FactoryN<CpxWindowInterval<CpxWindowPrimitiveTypes_Basic>, XmlQName, NoOpMutex,
                        const Alias<CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>>&, const XmlQName&>;
template class FactoryN<CpxWindowIndex_Basic, XmlQName, NoOpMutex, const std::string&,
                        const Alias<CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>>&, const XmlQName&>;
template class FactoryN<CpxDBJoinerSQLChunk<CpxDBJoinerPrimitiveTypes_Basic>, XmlQName, NoOpMutex,
                        const Alias<CpxDBJoinerSQLStatement<CpxDBJoinerPrimitiveTypes_Basic>>&, const XmlQName&>;
template class FactoryN<CpxShredderContext<CpxShredderPrimitiveTypes_Basic>, XmlQName, NoOpMutex,
                        const Alias<CpxPrimitive_Shredder<CpxShredderPrimitiveTypes_Basic>>&, const XmlQName&>;

CpxModuleFactory<CpxParserTypes_Basic>* GetCpxModuleRegistry() { return CpxModuleFactory<CpxParserTypes_Basic>::Get(); }
CpxPrimitiveFactory<CpxQueryProcessorTypes_Basic>* GetCpxPrimitiveRegistry() {
  return CpxPrimitiveFactory<CpxQueryProcessorTypes_Basic>::Get();
}
CpxWindowIntervalFactory* GetCpxWindowIntervalRegistry() { return CpxWindowIntervalFactory::Get(); }
CpxWindowIndexFactory* GetCpxWindowIndexRegistry() { return CpxWindowIndexFactory::Get(); }
CpxDBJoinerSQLChunkFactory* GetCpxDBJoinerSQLChunkRegistry() { return CpxDBJoinerSQLChunkFactory::Get(); }
CpxShredderContextFactory* GetCpxShredderContextRegistry() { return CpxShredderContextFactory::Get(); }

}  // namespace qz
