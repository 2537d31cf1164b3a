// The library's instances of the workspace and the container.
#include "qz_xml_parser/cpx/cpx_workspace.h"

namespace qz {

template class CpxNamedHolder<CpxWorkspace<CpxParserTypes_Basic>, CpxProgram<CpxParserTypes_Basic>>;
template class CpxNamedHolder<CpxContainer<CpxParserTypes_Basic>, CpxWorkspace<CpxParserTypes_Basic>>;
template class CpxWorkspace<CpxParserTypes_Basic>;
template class CpxContainer<CpxParserTypes_Basic>;

}  // namespace qz
