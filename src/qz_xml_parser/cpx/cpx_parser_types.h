#ifndef QZ_XML_PARSER_CPX_CPX_PARSER_TYPES_H
#define QZ_XML_PARSER_CPX_CPX_PARSER_TYPES_H

// The type bundle of the plan documents. Every plan class is a template over a
// bundle and names its partners through it, never directly: this library
// instantiates the templates over CpxParserTypes_Basic (cpx_program.h), the
// compiler, the expression runtime and the studio instantiate them again over
// bundles of their own whose members may derive from the basic classes. A
// bundle is an empty class that only names types.
//
// Also the module factory of a bundle: module type (xsi:type) -> constructor
// (name, program, type), a process-wide static object (level -500) into which
// each module kind registers itself (level -499).

#include <cstddef>
#include <string>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types> class CpxContainer;
template <class Types> class CpxWorkspace;
template <class Types> class CpxProgram;
template <class Types> class CpxModule;
template <class Types> class CpxModuleStream;
template <class Types> class CpxModuleStreamConnection;

// The nine members, in this order.
template <class Container_, class Workspace_, class Program_, class Module_, class ModuleStream_,
          class ModuleStreamConnection_, class TupleDescriptor_, class TupleKey_, class ObjectsLocator_>
struct CpxParserTypes {
  using Container = Container_;
  using Workspace = Workspace_;
  using Program = Program_;
  using Module = Module_;
  using ModuleStream = ModuleStream_;
  using ModuleStreamConnection = ModuleStreamConnection_;
  using TupleDescriptor = TupleDescriptor_;
  using TupleKey = TupleKey_;
  using ObjectsLocator = ObjectsLocator_;
};

// This library's bundle. The workspace and the container are the documents
// that hold programs by name (cpx_workspace.h).
struct CpxParserTypes_Basic
    : CpxParserTypes<CpxContainer<CpxParserTypes_Basic>, CpxWorkspace<CpxParserTypes_Basic>,
                     CpxProgram<CpxParserTypes_Basic>, CpxModule<CpxParserTypes_Basic>,
                     CpxModuleStream<CpxParserTypes_Basic>, CpxModuleStreamConnection<CpxParserTypes_Basic>,
                     CpxTupleDescriptor_Basic, CpxTupleKey<CpxExpressionTypes_Basic>,
                     CpxObjectsLocator<CpxExpressionTypes_Basic>> {};

// The module factory of a bundle.
template <class Types>
using CpxModuleFactory = Factory_3<CpxModule<Types>, XmlQName, const std::string&,
                                   const Alias<typename Types::Program>&, const XmlQName&, NoOpMutex>;

template <class Types>
struct FactoryOf<CpxModule<Types>, XmlQName> {
  using type = CpxModuleFactory<Types>;
};

// A plan element: the local name in the CPX namespace, empty prefix. A new
// name each call.
inline XmlQName CpxElementName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }
// An attribute of a plan element: unqualified.
inline XmlQName CpxAttributeName(const char* localName) { return XmlQName(localName, "", ""); }

// Refuses, before it is written, a text the reader would not give back:
// throws "{what} '{name}': its {part} holds a character XML cannot carry at
// byte {offset}" (level Error) when the text holds one (FindCharacterNotInXml).
QZ_XML_PARSER_EXPORT void EnsureCpxXmlText(const void* object, const char* what, const std::string& name,
                                           const char* part, const std::string& text);

}  // namespace qz

#endif
