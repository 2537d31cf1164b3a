#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

CpxExpressionOperator_Basic::CpxExpressionOperator_Basic(const std::string& name, const Alias<ContextType>& parent)
    : CpxExpressionOperator(name, parent) {}

CpxExpressionOperator_Basic::CpxExpressionOperator_Basic(const std::string& name, const Alias<ContextType>& parent,
                                                         const XmlQName& type)
    : CpxExpressionOperator(name, parent, type) {}

CpxExpressionOperator_Basic::CpxExpressionOperator_Basic(const CpxExpressionOperator_Basic& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxExpressionOperator(other) {}

CpxExpressionOperator_Basic::~CpxExpressionOperator_Basic() = default;

Ptr<CpxExpressionOperator_Basic> CpxExpressionOperator_Basic::CreateFromFactory(const std::string& name,
                                                                                const Alias<ContextType>& parent,
                                                                                const XmlQName& type) {
  CpxExpressionOperator_Basic* op = nullptr;
  if (CpxExpressionOperatorFactory* factory = Factory<CpxExpressionOperator_Basic, XmlQName>::Get()) {
    op = factory->Create(type, name, parent, type);
  }
  // An operator type is not the library's to judge: one without a class of its
  // own is kept as a plain operator, and written back unchanged.
  if (op == nullptr) op = new CpxExpressionOperator_Basic(name, parent, type);
  return Ptr<CpxExpressionOperator_Basic>(op);
}

}  // namespace qz
