#ifndef QZ_XML_PARSER_CPX_DOT_CPX_TO_DOT_CONTEXT_H
#define QZ_XML_PARSER_CPX_DOT_CPX_TO_DOT_CONTEXT_H

// Draws a plan as a Graphviz DOT graph:
//
//   digraph d0000 {
//     label="P";
//     subgraph cluster_d0001 {
//       d0002 [label="S\nInput",shape=ellipse];
//       d0003 [label="F",shape=diamond];
//       d0002->d0003[label="c1 (pr=0,tz=0)"];
//       label="Q";
//     }
//     d0004->d0002;
//   }
//
// One cluster per module: a query processor's primitives (nodes, then slot
// connection edges), an adapter's streams; other modules stay empty. After
// all clusters, with the plan's directory, one edge per master stream
// connection to each plan stream it maps to (a stream primitive stands for
// its module stream). Node names are "d" and a counter in hexadecimal of at
// least four digits; every naming makes a new name, also for a key named
// before.
//
// Names and labels are written inside double quotes with a double quote, a
// line feed and a lone or closing backslash escaped, so no text can end the
// quoted string; the kinds' own "\n" line breaks stay. A slot connection
// whose consumer has no node gives no edge. Each line is flushed as written.
//
// Failures: the documents' getters (full names without parents, a stream
// primitive without stream, malformed stream URIs) throw qz::ExceptionType
// through, ending the drawing; the lines written stay on the stream.
//
// Copies number on independently. Threads: one thread at a time; the caller
// keeps the plan from changing while it is drawn.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "qz_system/qz_ptr.h"
#include "qz_xml_parser/cpx/cpx_adapter.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CpxToDotContext {
 public:
  using Program = CpxProgram<CpxParserTypes_Basic>;
  using ModuleStream = CpxModuleStream<CpxParserTypes_Basic>;
  using QueryProcessor = CpxQueryProcessor<CpxQueryProcessorTypes_Basic>;
  using Primitive = CpxPrimitive<CpxQueryProcessorTypes_Basic>;
  using Adapter = CpxAdapter<CpxAdapterTypes_Basic>;

  // Writes to `out`, which must outlive the context. Names start at d0000.
  explicit CpxToDotContext(std::ostream& out);
  CpxToDotContext(const CpxToDotContext&) = default;
  CpxToDotContext& operator=(const CpxToDotContext&) = delete;
  ~CpxToDotContext() = default;

  // Writes the whole graph of the plan.
  void PrintDotProgram(PtrView<const Program> program);

  // The text as it may stand between DOT double quotes (see above).
  static std::string Quoted(const std::string& text);

 private:
  std::string GetNextName(const std::string& key);
  // The latest name under the key; empty when there is none.
  std::string FindName(const std::string& key) const;
  void PrintDotQueryProcessor(PtrView<const QueryProcessor> processor);
  void PrintDotPrimitive(PtrView<const Primitive> primitive);
  void PrintDotPrimitiveConnections(PtrView<const Primitive> primitive);
  void PrintDotAdapter(PtrView<const Adapter> adapter);
  void PrintModuleStream(PtrView<const ModuleStream> stream);
  void PrintStreamEdges(const Program& program);
  // The line, a line feed, and a flush.
  void WriteLine(const std::string& line);

  std::ostream& m_out;
  std::map<std::string, std::string> m_names;
  int32_t m_counter = 0;
};

}  // namespace qz

#endif
