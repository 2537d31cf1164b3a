#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_ENGINE_H

// The expression runtime as one include: the type bundle, the host interface,
// contexts and evaluators, operators with their field references and states,
// the two factories, tuple keys, keyed tuple containers and tuple storages,
// and the persistent storage and message cache that persistence uses.
// The classes name one another through the bundle, so code that uses the
// runtime includes this header rather than a single one of them.

#include "cpx_expressions/cpx_expression_engine/cpx_expression_context_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_context_parent_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_evaluator_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_state_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_stored_tuple.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_containers_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_field_ref_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_key_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuples_storage_engine.h"
#include "qz_mux/qz_persistence_cache.h"
#include "qz_mux/qz_storage.h"

#endif
