#include "qz_xml_parser/cpl/cpl_parser_basic.h"

namespace qz {

CplModuleParam_Basic::CplModuleParam_Basic(const std::string& name,
                                           const Alias<CplDefineModule<CplParserTypes_Basic>>& parent)
    : CplModuleParam(name, parent) {}
CplModuleParam_Basic::CplModuleParam_Basic(const std::string& name,
                                           const Alias<CplDefineModule<CplParserTypes_Basic>>& parent,
                                           const XmlQName& xsiType)
    : CplModuleParam(name, parent, xsiType) {}
CplModuleParam_Basic::CplModuleParam_Basic(const CplModuleParam_Basic& other) = default;
CplModuleParam_Basic& CplModuleParam_Basic::operator=(const CplModuleParam_Basic& other) = default;
CplModuleParam_Basic::~CplModuleParam_Basic() = default;

Ptr<CplModuleParam_Basic> CplModuleParam_Basic::CreateFromFactory(
    const std::string& name, const Alias<CplDefineModule<CplParserTypes_Basic>>& parent, const XmlQName& xsiType) {
  if (CplModuleParamFactory* factory = Factory<CplModuleParam_Basic, XmlQName>::Get()) {
    if (CplModuleParam_Basic* param = factory->Create(xsiType, name, parent, xsiType)) {
      return Ptr<CplModuleParam_Basic>(param);
    }
  }
  return Ptr<CplModuleParam_Basic>(new CplModuleParam_Basic(name, parent, xsiType));
}

CplColumn_Basic::CplColumn_Basic(const std::string& name, const Alias<CplStreamSchema<CplParserTypes_Basic>>& parent)
    : CplColumn(name, parent) {}
CplColumn_Basic::CplColumn_Basic(const std::string& name, const Alias<CplStreamSchema<CplParserTypes_Basic>>& parent,
                                 const XmlQName& xsiType)
    : CplColumn(name, parent, xsiType) {}
CplColumn_Basic::CplColumn_Basic(const CplColumn_Basic& other) = default;
CplColumn_Basic& CplColumn_Basic::operator=(const CplColumn_Basic& other) = default;
CplColumn_Basic::~CplColumn_Basic() = default;

Ptr<CplColumn_Basic> CplColumn_Basic::CreateFromFactory(const std::string& name,
                                                        const Alias<CplStreamSchema<CplParserTypes_Basic>>& parent,
                                                        const XmlQName& xsiType) {
  QZ_TRACE_FUNCTION(nullptr) {}
  if (CplColumnFactory* factory = Factory<CplColumn_Basic, XmlQName>::Get()) {
    if (CplColumn_Basic* column = factory->Create(xsiType, name, parent, xsiType)) {
      return Ptr<CplColumn_Basic>(column);
    }
  }
  return Ptr<CplColumn_Basic>(new CplColumn_Basic(name, parent, xsiType));
}

template class CplBase<CplParserTypes_Basic>;
template class CplStreamBase<CplParserTypes_Basic>;
template class CplModuleStreamBase<CplParserTypes_Basic>;
template class CplModuleInput<CplParserTypes_Basic>;
template class CplModuleOutput<CplParserTypes_Basic>;
template class CplStream<CplParserTypes_Basic>;
template class CplStatements<CplParserTypes_Basic>;
template class CplModuleParam<CplParserTypes_Basic>;
template class CplValueBase<CplParserTypes_Basic>;
template class CplInputValue<CplParserTypes_Basic>;
template class CplOutputValue<CplParserTypes_Basic>;
template class CplParamValue<CplParserTypes_Basic>;
template class CplLoadBase<CplParserTypes_Basic>;
template class CplLoadModule<CplParserTypes_Basic>;
template class CplLoadAdapter<CplParserTypes_Basic>;
template class CplDefineModule<CplParserTypes_Basic>;
template class CplOptions<CplParserTypes_Basic>;
template class CplProject<CplParserTypes_Basic>;
template class CplStreamSchema<CplParserTypes_Basic>;
template class CplColumn<CplParserTypes_Basic>;

}  // namespace qz
