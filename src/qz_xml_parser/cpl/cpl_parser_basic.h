#ifndef QZ_XML_PARSER_CPL_CPL_PARSER_BASIC_H
#define QZ_XML_PARSER_CPL_CPL_PARSER_BASIC_H

// This library's instance of the CPL document classes: the bundle
// CplParserTypes_Basic, the concrete parameter and column classes with their
// factories, the exported instantiations (so users of the library do not
// instantiate them again) and ZqlUpgrade. Typical use:
//
//   qz::Ptr<qz::CplDefineModule<qz::CplParserTypes_Basic>> module(
//       new qz::CplDefineModule<qz::CplParserTypes_Basic>());
//   module->XmlReadFromFile("m.cpl");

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

// The column factory: type name -> constructor (name, schema, type). Empty,
// like the parameter factory.
using CplColumnFactory =
    Factory_3<CplColumn_Basic, XmlQName, const std::string&, const Alias<CplStreamSchema<CplParserTypes_Basic>>&,
              const XmlQName&, NoOpMutex>;

template <>
struct FactoryOf<CplColumn_Basic, XmlQName> {
  using type = CplColumnFactory;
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

// The column class schemas hold and reading makes.
class QZ_XML_PARSER_EXPORT CplColumn_Basic : public CplColumn<CplParserTypes_Basic> {
 public:
  CplColumn_Basic(const std::string& name, const Alias<CplStreamSchema<CplParserTypes_Basic>>& parent);
  CplColumn_Basic(const std::string& name, const Alias<CplStreamSchema<CplParserTypes_Basic>>& parent,
                  const XmlQName& xsiType);
  CplColumn_Basic(const CplColumn_Basic& other);
  CplColumn_Basic& operator=(const CplColumn_Basic& other);

  // What the factory makes for the type; a plain CplColumn_Basic keeping the
  // type when nothing is registered (or the factory does not exist yet).
  // Never null.
  static Ptr<CplColumn_Basic> CreateFromFactory(const std::string& name,
                                                const Alias<CplStreamSchema<CplParserTypes_Basic>>& parent,
                                                const XmlQName& xsiType);

 protected:
  ~CplColumn_Basic() override;
};

// Upgrades the module file and every module file it loads, directly or
// through others, breadth first. Each file is read once (by its canonical
// path: files that load each other end the walk). A file at version 1 is
// upgraded (CplDefineModule::Upgrade) and written back, indented, through a
// temporary file in its folder renamed over it, so it is never left half
// written (the rename replaces a symbolic link's target, not the link); a
// file at any other version is only followed. A loaded module's
// "ExternalName" is resolved against the folder of the file that loads it;
// one with a URI scheme other than "file" is never opened: the walk ends with
// QZ_GENERIC_CANT_OPEN_FILE. The first failure (reading, upgrading, writing)
// ends the walk with its exception; files rewritten before it stay
// rewritten, the failing one is unchanged. Comments of rewritten files are
// lost. Not thread-safe against other writers of the same files.
QZ_XML_PARSER_EXPORT void ZqlUpgrade(const std::string& fileName);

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
extern template class CplOptions<CplParserTypes_Basic>;
extern template class CplProject<CplParserTypes_Basic>;
extern template class CplStreamSchema<CplParserTypes_Basic>;
extern template class CplColumn<CplParserTypes_Basic>;

}  // namespace qz

#endif
