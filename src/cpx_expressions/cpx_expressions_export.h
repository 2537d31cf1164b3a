#ifndef CPX_EXPRESSIONS_CPX_EXPRESSIONS_EXPORT_H
#define CPX_EXPRESSIONS_CPX_EXPRESSIONS_EXPORT_H
// Symbols of qz_expressions_lib. Default visibility: the engine's classes, the
// factories' template statics and dynamic_cast must be one across all
// libraries of a process.
#define QZ_EXPRESSIONS_EXPORT __attribute__((visibility("default")))
#endif
