#ifndef QZ_XML_PARSER_EXPRESSION_CPX_OBJECTS_LOCATOR_H
#define QZ_XML_PARSER_EXPRESSION_CPX_OBJECTS_LOCATOR_H

// The parent of every expression document that names tuple descriptors
// (expression contexts, tuple keys, window index queries): all such a document
// may ask of its parent is a descriptor by name. The plan documents that hold
// expression documents (program, module, adapter, query processor, primitive)
// implement it, each from its own descriptors or by asking further up.
//
// AliasTarget is a virtual base, so a plan document that is also a locator has
// one alias registry: the aliases to it as a document and as a locator are
// cleared together when it dies.
//
// Threads: no lock; used like the document that implements it.

#include <string>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_ptr.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types>
class CpxObjectsLocator : public virtual AliasTarget {
 public:
  using TupleDescriptorType = typename Types::TupleDescriptorType;

  CpxObjectsLocator() = default;
  // A copy starts with no aliases: those of the source stay with the source.
  CpxObjectsLocator(const CpxObjectsLocator&) : MultyThreadObject(), AliasTarget() {}
  // Does nothing: the aliases of both objects stay where they are.
  CpxObjectsLocator& operator=(const CpxObjectsLocator&) { return *this; }
  // The AliasTarget part clears every alias still pointing here.
  virtual ~CpxObjectsLocator() = default;

  // The descriptor of that name, or an empty view when the locator has none;
  // not a failure. The view is borrowed: valid while the owner keeps the
  // descriptor in its list.
  virtual PtrView<TupleDescriptorType> FindTupleDescriptor(const std::string& name) const = 0;
};

extern template class QZ_XML_PARSER_EXPORT CpxObjectsLocator<CpxExpressionTypes_Basic>;

}  // namespace qz

#endif
