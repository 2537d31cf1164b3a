#ifndef CPX_EXPRESSIONS_CPX_STRING_TYPE_CPX_STRING_CONSTANT_H
#define CPX_EXPRESSIONS_CPX_STRING_TYPE_CPX_STRING_CONSTANT_H

// The text of a string constant that an operator names as a parameter: the
// default value of a String field of the context's constant tuples. Operators
// read such parameters (window names, field names) while they are validated,
// before any evaluator exists.

#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"

namespace qz {

// The constant's text, possibly empty. Reads no tuple. Failures are logged at
// level Error and thrown as qz::ExceptionType:
//   QZ_SERVER_EXPRESSION_CONSTANT_FIELD_EXPECTED     not a constant reference
//                                                    ("field_ref_type", "type" = "String")
//   "index out of range" ("index")                   a tuple or field position past its list
//   QZ_SERVER_EXPRESSION_INCORRECT_FIELD_TYPE_FOUND  not a String field
//                                                    ("expected_type" = "String", "actual_type")
//   QZ_SERVER_EXPRESSION_CAST_TO_TYPE_FAILED         a String-typed field of another class
//                                                    ("actual_type", "expected_type" = "String")
// Thread-safe for references that do not change meanwhile.
QZ_EXPRESSIONS_EXPORT std::string GetConstantStringFieldValue(PtrView<const CpxTupleFieldRef_Engine> reference);

}  // namespace qz

#endif
