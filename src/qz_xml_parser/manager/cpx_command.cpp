// The library's instances of the manager commands.
#include "qz_xml_parser/manager/cpx_command.h"

namespace qz {

template class CpxCommand<CpxModule<CpxParserTypes_Basic>, CpxProgram<CpxParserTypes_Basic>,
                          CpxWorkspace<CpxParserTypes_Basic>>;
template class CpxMultiCommand<CpxCommand_Basic>;

}  // namespace qz
