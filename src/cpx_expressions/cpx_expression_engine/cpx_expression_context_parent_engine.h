#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_CONTEXT_PARENT_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_CONTEXT_PARENT_ENGINE_H

// What the runtime asks of the program that runs it. A host implements
// CpxExpressionContextParent_Engine and is the parent of every expression
// context it creates; the runtime knows nothing else of its surroundings.
//
//   FindTupleDescriptor       a descriptor by name (tuple keys read from XML)
//   FindTuplesStorage         the store of a named window (first/last operators)
//   GetContextGroupByKey      the group-by key: one evaluator per key value
//   CheckWorkingThread        whether the calling thread may drive the context
//   GetNextvalStorage         the source of sequence values
//   GetExpressionAuthenticationToken   the credentials of the user-name operator
//
// A host with nothing to offer answers null everywhere and true from
// CheckWorkingThread; a context whose operators need none of these runs under
// it. The host owns what it hands out; the runtime keeps borrowed pointers only
// for the call that asked, except the group-by key, which a context and its
// grouped evaluators borrow while they have evaluators (the host keeps it alive
// and unchanged meanwhile), and a tuple storage, which the asking operator
// holds by its own reference.
//
// Threads: the runtime calls the host from the thread that drives the context
// and takes no lock around the calls.

#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuples_storage_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_ptr.h"
#include "qz_xml_parser/expression/cpx_objects_locator.h"

namespace qz {

class QZAuthenticationToken;

// Anything that finds a tuple descriptor by name: the parent of tuple keys.
class QZ_EXPRESSIONS_EXPORT CpxObjectsLocator_Engine : public CpxObjectsLocator<CpxExpressionTypes_Engine> {
 public:
  CpxObjectsLocator_Engine() = default;
  // A copy starts with no aliases; assignment moves none.
  CpxObjectsLocator_Engine(const CpxObjectsLocator_Engine& other)
      : MultyThreadObject(), AliasTarget(), CpxObjectsLocator(other) {}
  CpxObjectsLocator_Engine& operator=(const CpxObjectsLocator_Engine&) = default;
  ~CpxObjectsLocator_Engine() override = default;
};

// A source of sequence values; what the sequence is and how it advances is the
// host's. Single thread.
class QZ_EXPRESSIONS_EXPORT CpxNextvalStorage : public PtrTarget_Basic {
 public:
  ~CpxNextvalStorage() override = default;
  // The next value of the sequence.
  virtual int GetNextValue() = 0;
};

// Credentials a host may attach to expressions. Nothing in the system
// implements or asks for it: the host interface hands out
// QZAuthenticationToken instead.
class QZ_EXPRESSIONS_EXPORT CpxExpressionAuthenticationToken : public PtrTarget_Basic {
 public:
  ~CpxExpressionAuthenticationToken() override = default;
  // The name of the user the credentials are of.
  virtual std::string GetUserName() const = 0;
};

// The host interface; with the locator's lookup it has six operations.
class QZ_EXPRESSIONS_EXPORT CpxExpressionContextParent_Engine : public CpxObjectsLocator_Engine {
 public:
  ~CpxExpressionContextParent_Engine() override = default;

  // The store of the window of that name (a reference the caller keeps), or
  // null when there is none.
  virtual Ptr<const CpxTuplesStorage> FindTuplesStorage(const std::string& name) = 0;
  // The context's group-by key, or null for none. A key that IsEmpty() (no
  // descriptor or no fields) makes the context ungrouped as well.
  virtual PtrView<const CpxTupleKey_Engine> GetContextGroupByKey() const = 0;
  // Whether the calling thread may drive the context; the runtime never asks.
  virtual bool CheckWorkingThread() const = 0;
  // The sequence source, or null; asked on every execution of the
  // sequence-value operator.
  virtual PtrView<CpxNextvalStorage> GetNextvalStorage() const = 0;
  // The user's credentials, or null; asked on every execution of the
  // user-name operator.
  virtual PtrView<const QZAuthenticationToken> GetExpressionAuthenticationToken() const = 0;
};

}  // namespace qz

#endif
