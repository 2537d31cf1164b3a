#ifndef QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_QUERY_PROCESSOR_TYPES_H
#define QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_QUERY_PROCESSOR_TYPES_H

// The type bundle of the query-processor documents and the registries of the
// polymorphic plan document families keyed by xsi:type.
//
// The query processor, the primitive base, the slots and the connections are
// templates over a bundle that names the partners they hold and call. This
// library instantiates them over CpxQueryProcessorTypes_Basic; the compiler,
// the expression runtime and the studio instantiate them again over bundles
// of their own (and keep registries of their own).
//
// Registries: each is a process-wide static object created at level -500 and
// filled at level -499 by one registration object per kind, during the
// frame's start-up (nothing is registered at load time); at shutdown the
// registrations go before the registries. Get() is null outside that span.
// The lock policy is NoOpMutex: registries are only read between start-up and
// shutdown.

#include <string>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types> class CpxQueryProcessor;
template <class Types> class CpxPrimitive;
template <class Types> class CpxPrimitiveSlot;
template <class Types> class CpxPrimitiveInputSlot;
template <class Types> class CpxPrimitiveOutputSlot;
template <class Types> class CpxPrimitiveSlotConnection;
template <class Types> class CpxPrimitive_Window;
struct CpxWindowPrimitiveTypes_Basic;

// The members, in this order.
template <class QueryProcessor_, class Primitive_, class PrimitiveSlot_, class InputSlot_, class OutputSlot_,
          class SlotConnection_, class ParserTypes_, class TupleDescriptor_, class ExpressionTypes_, class Window_>
struct CpxQueryProcessorTypes {
  using QueryProcessor = QueryProcessor_;
  using Primitive = Primitive_;
  using PrimitiveSlot = PrimitiveSlot_;
  using InputSlot = InputSlot_;
  using OutputSlot = OutputSlot_;
  using SlotConnection = SlotConnection_;
  using ParserTypes = ParserTypes_;
  using Program = typename ParserTypes_::Program;
  using Module = typename ParserTypes_::Module;
  using TupleDescriptor = TupleDescriptor_;
  using ExpressionTypes = ExpressionTypes_;
  using ObjectsLocator = CpxObjectsLocator<ExpressionTypes_>;
  using Window = Window_;
};

// This library's bundle.
struct CpxQueryProcessorTypes_Basic
    : CpxQueryProcessorTypes<CpxQueryProcessor<CpxQueryProcessorTypes_Basic>, CpxPrimitive<CpxQueryProcessorTypes_Basic>,
                             CpxPrimitiveSlot<CpxQueryProcessorTypes_Basic>,
                             CpxPrimitiveInputSlot<CpxQueryProcessorTypes_Basic>,
                             CpxPrimitiveOutputSlot<CpxQueryProcessorTypes_Basic>,
                             CpxPrimitiveSlotConnection<CpxQueryProcessorTypes_Basic>, CpxParserTypes_Basic,
                             CpxTupleDescriptor_Basic, CpxExpressionTypes_Basic,
                             CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>> {};

// The primitive registry of a bundle: xsi:type -> constructor (name, query
// processor, type).
template <class Types>
using CpxPrimitiveFactory = Factory_3<CpxPrimitive<Types>, XmlQName, const std::string&,
                                      const Alias<CpxQueryProcessor<Types>>&, const XmlQName&, NoOpMutex>;

template <class Types>
struct FactoryOf<CpxPrimitive<Types>, XmlQName> {
  using type = CpxPrimitiveFactory<Types>;
};

// The registries of the window, join and shredder families. Their classes are
// declared here only; each family's own sources define them and register
// their kinds.
template <class Types> class CpxWindowInterval;
template <class Types> class CpxWindowIndex;
class CpxWindowIndex_Basic;
template <class Types> class CpxDBJoinerSQLChunk;
template <class Types> class CpxDBJoinerSQLStatement;
template <class Types> class CpxShredderContext;
template <class Types> class CpxPrimitive_Shredder;
struct CpxDBJoinerPrimitiveTypes_Basic;
struct CpxShredderPrimitiveTypes_Basic;

using CpxWindowIntervalFactory =
    Factory_2<CpxWindowInterval<CpxWindowPrimitiveTypes_Basic>, XmlQName,
              const Alias<CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>>&, const XmlQName&, NoOpMutex>;
using CpxWindowIndexFactory =
    Factory_3<CpxWindowIndex_Basic, XmlQName, const std::string&,
              const Alias<CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>>&, const XmlQName&, NoOpMutex>;
using CpxDBJoinerSQLChunkFactory =
    Factory_2<CpxDBJoinerSQLChunk<CpxDBJoinerPrimitiveTypes_Basic>, XmlQName,
              const Alias<CpxDBJoinerSQLStatement<CpxDBJoinerPrimitiveTypes_Basic>>&, const XmlQName&, NoOpMutex>;
using CpxShredderContextFactory =
    Factory_2<CpxShredderContext<CpxShredderPrimitiveTypes_Basic>, XmlQName,
              const Alias<CpxPrimitive_Shredder<CpxShredderPrimitiveTypes_Basic>>&, const XmlQName&, NoOpMutex>;

// The six registries of this library, each null outside start-up and
// shutdown. Never throw; thread-safe to call.
QZ_XML_PARSER_EXPORT CpxModuleFactory<CpxParserTypes_Basic>* GetCpxModuleRegistry();
QZ_XML_PARSER_EXPORT CpxPrimitiveFactory<CpxQueryProcessorTypes_Basic>* GetCpxPrimitiveRegistry();
QZ_XML_PARSER_EXPORT CpxWindowIntervalFactory* GetCpxWindowIntervalRegistry();
QZ_XML_PARSER_EXPORT CpxWindowIndexFactory* GetCpxWindowIndexRegistry();
QZ_XML_PARSER_EXPORT CpxDBJoinerSQLChunkFactory* GetCpxDBJoinerSQLChunkRegistry();
QZ_XML_PARSER_EXPORT CpxShredderContextFactory* GetCpxShredderContextRegistry();

// The scramble key of the packed form ("QPData"). Scrambling hides the packed
// text from casual reading only; it protects nothing. The key is a setting:
// writer and reader must use the same one. The default is a fixed 98-character
// key of this library. SetCpxQueryProcessorScrambleKey refuses an empty key
// ("The scramble key is empty", level Error, qz::ExceptionType) and is not
// meant to race with reads or writes of plans; both are thread-safe.
QZ_XML_PARSER_EXPORT std::string GetCpxQueryProcessorScrambleKey();
QZ_XML_PARSER_EXPORT void SetCpxQueryProcessorScrambleKey(const std::string& key);
// The default key.
QZ_XML_PARSER_EXPORT const char* GetCpxQueryProcessorDefaultScrambleKey();

}  // namespace qz

#endif
