#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_PRIMITIVE_WINDOW_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_PRIMITIVE_WINDOW_H

// The window primitive ("WindowPrimitiveType"): the primitive that keeps
// tuples for the input slots that name it in "WindowRef". So far it carries
// the primitive base only: its interval and indexes come with the window
// documents, which also register the kind.
//
// Threads: no lock; one thread at a time uses a window.

#include <string>

#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

// The window's bundle: the query-processor bundle it lives in and the window.
template <class QueryProcessorTypes_, class Window_>
struct CpxWindowPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using Window = Window_;
};

struct CpxWindowPrimitiveTypes_Basic
    : CpxWindowPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>> {};

template <class Types>
class CpxPrimitive_Window : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;

  // The primitive registry makes windows this way.
  CpxPrimitive_Window(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_Window(const CpxPrimitive_Window&) = default;
  CpxPrimitive_Window& operator=(const CpxPrimitive_Window&) = default;

  // "WindowPrimitiveType" in the CPX namespace.
  static XmlQName GetWindowType() { return CpxElementName("WindowPrimitiveType"); }

  // The name, drawn as a box.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=box";
  }

 protected:
  ~CpxPrimitive_Window() override = default;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>;

}  // namespace qz

#endif
