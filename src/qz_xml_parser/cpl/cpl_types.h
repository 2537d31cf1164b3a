#ifndef QZ_XML_PARSER_CPL_CPL_TYPES_H
#define QZ_XML_PARSER_CPL_CPL_TYPES_H

// The type bundle of the CPL document classes. Every CPL class is a template
// over a bundle and names the other CPL classes through it, never directly:
// this library instantiates the templates over CplParserTypes_Basic
// (cpl_parser_basic.h), and other libraries instantiate them again over their
// own bundles, binding some members to classes derived from the basic ones.
//
// A bundle is a type list without data; its two functions give the CPL
// version assumed for a module definition that states none (1) and the version
// this library writes (2).

#include <string>

#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_qname.h"

namespace qz {

template <class Types> class CplBase;
template <class Types> class CplStreamBase;
template <class Types> class CplProject;
template <class Types> class CplOptions;
template <class Types> class CplDefineModule;
template <class Types> class CplModuleStreamBase;
template <class Types> class CplModuleInput;
template <class Types> class CplModuleOutput;
template <class Types> class CplModuleParam;
template <class Types> class CplLoadBase;
template <class Types> class CplLoadModule;
template <class Types> class CplLoadAdapter;
template <class Types> class CplStream;
template <class Types> class CplStatements;
template <class Types> class CplValueBase;
template <class Types> class CplInputValue;
template <class Types> class CplOutputValue;
template <class Types> class CplParamValue;
template <class Types> class CplStreamSchema;

template <class Base_, class StreamBase_, class Project_, class Options_, class DefineModule_,
          class ModuleStreamBase_, class ModuleInput_, class ModuleOutput_, class ModuleParam_, class LoadBase_,
          class LoadModule_, class LoadAdapter_, class Stream_, class Statements_, class ValueBase_,
          class InputValue_, class OutputValue_, class ParamValue_, class StreamSchema_, class Column_>
struct CplParserTypes {
  using Base = Base_;
  using StreamBase = StreamBase_;
  using Project = Project_;
  using Options = Options_;
  using DefineModule = DefineModule_;
  using ModuleStreamBase = ModuleStreamBase_;
  using ModuleInput = ModuleInput_;
  using ModuleOutput = ModuleOutput_;
  using ModuleParam = ModuleParam_;
  using LoadBase = LoadBase_;
  using LoadModule = LoadModule_;
  using LoadAdapter = LoadAdapter_;
  using Stream = Stream_;
  using Statements = Statements_;
  using ValueBase = ValueBase_;
  using InputValue = InputValue_;
  using OutputValue = OutputValue_;
  using ParamValue = ParamValue_;
  using StreamSchema = StreamSchema_;
  using Column = Column_;

  static unsigned int GetDefaultCplVersion() { return 1; }
  static unsigned int GetCurrentCplVersion() { return 2; }
};

// The name of a CPL element: the local name in the CPL namespace, empty
// prefix. A new name each call.
inline XmlQName CplElementName(const char* localName) { return XmlQName(localName, GetCplNamespaceUri(), ""); }
// An attribute of a CPL element: unqualified.
inline XmlQName CplAttributeName(const char* localName) { return XmlQName(localName, "", ""); }

}  // namespace qz

#endif
