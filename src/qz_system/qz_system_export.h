#ifndef QZ_SYSTEM_QZ_SYSTEM_EXPORT_H
#define QZ_SYSTEM_QZ_SYSTEM_EXPORT_H
// Symbols of qz_system_lib. Default visibility: template statics, dynamic_cast
// and the exception type must be one across all libraries of a process.
#define QZ_SYSTEM_EXPORT __attribute__((visibility("default")))
#endif
