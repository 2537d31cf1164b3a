#ifndef QZ_XML_PARSER_CPL_CPL_PARSER_BASIC_H
#define QZ_XML_PARSER_CPL_CPL_PARSER_BASIC_H

// This library's instance of the CPL document classes: the bundle
// CplParserTypes_Basic, the concrete parameter class CplModuleParam_Basic with
// its factory, and the exported instantiations (so users of the library do
// not instantiate them again). Typical use:
//
//   qz::Ptr<qz::CplDefineModule<qz::CplParserTypes_Basic>> module(
//       new qz::CplDefineModule<qz::CplParserTypes_Basic>());
//   module->XmlReadFromFile("m.cpl");
//
// The project, its options, the stream schema and the column are declared
// bundle members; their classes are not part of this header.

#include <string>

#include "qz_system/qz_factory.h"
#include "qz_xml_parser/cpl/cpl_parser.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class CplModuleParam_Basic;
class CplColumn_Basic;

struct CplParserTypes_Basic
    : CplParserTypes<CplBase<CplParserTypes_Basic>, CplStreamBase<CplParserTypes_Basic>,
                     CplProject<CplParserTypes_Basic>, CplOptions<CplParserTypes_Basic>,
                     CplDefineModule<CplParserTypes_Basic>, CplModuleStreamBase<CplParserTypes_Basic>,
                     CplModuleInput<CplParserTypes_Basic>, CplModuleOutput<CplParserTypes_Basic>, CplModuleParam_Basic,
                     CplLoadBase<CplParserTypes_Basic>, CplLoadModule<CplParserTypes_Basic>,
                     CplLoadAdapter<CplParserTypes_Basic>, CplStream<CplParserTypes_Basic>,
                     CplStatements<CplParserTypes_Basic>, CplValueBase<CplParserTypes_Basic>,
                     CplInputValue<CplParserTypes_Basic>, CplOutputValue<CplParserTypes_Basic>,
                     CplParamValue<CplParserTypes_Basic>, CplStreamSchema<CplParserTypes_Basic>, CplColumn_Basic> {};

// The parameter factory: type name -> constructor (name, module, type). No
// class registers in it; it is the place where a derived parameter class
// could be made for a type. A process-wide static object (level -500).
using CplModuleParamFactory =
    Factory_3<CplModuleParam_Basic, XmlQName, const std::string&, const Alias<CplDefineModule<CplParserTypes_Basic>>&,
              const XmlQName&, NoOpMutex>;

template <>
struct FactoryOf<CplModuleParam_Basic, XmlQName> {
  using type = CplModuleParamFactory;
};

// The parameter class parameter lists hold and reading makes.
class QZ_XML_PARSER_EXPORT CplModuleParam_Basic : public CplModuleParam<CplParserTypes_Basic> {
 public:
  CplModuleParam_Basic(const std::string& name, const Alias<CplDefineModule<CplParserTypes_Basic>>& parent);
  CplModuleParam_Basic(const std::string& name, const Alias<CplDefineModule<CplParserTypes_Basic>>& parent,
                       const XmlQName& xsiType);
  CplModuleParam_Basic(const CplModuleParam_Basic& other);
  CplModuleParam_Basic& operator=(const CplModuleParam_Basic& other);

  // What the factory makes for the type; a plain CplModuleParam_Basic keeping
  // the type when nothing is registered (or the factory does not exist yet).
  // Never null.
  static Ptr<CplModuleParam_Basic> CreateFromFactory(const std::string& name,
                                                     const Alias<CplDefineModule<CplParserTypes_Basic>>& parent,
                                                     const XmlQName& xsiType);

 protected:
  ~CplModuleParam_Basic() override;
};

extern template class CplBase<CplParserTypes_Basic>;
extern template class CplStreamBase<CplParserTypes_Basic>;
extern template class CplModuleStreamBase<CplParserTypes_Basic>;
extern template class CplModuleInput<CplParserTypes_Basic>;
extern template class CplModuleOutput<CplParserTypes_Basic>;
extern template class CplStream<CplParserTypes_Basic>;
extern template class CplStatements<CplParserTypes_Basic>;
extern template class CplModuleParam<CplParserTypes_Basic>;
extern template class CplValueBase<CplParserTypes_Basic>;
extern template class CplInputValue<CplParserTypes_Basic>;
extern template class CplOutputValue<CplParserTypes_Basic>;
extern template class CplParamValue<CplParserTypes_Basic>;
extern template class CplLoadBase<CplParserTypes_Basic>;
extern template class CplLoadModule<CplParserTypes_Basic>;
extern template class CplLoadAdapter<CplParserTypes_Basic>;
extern template class CplDefineModule<CplParserTypes_Basic>;

}  // namespace qz

#endif
