#ifndef QZ_MUX_QZ_MUX_EXPORT_H
#define QZ_MUX_QZ_MUX_EXPORT_H
// Symbols of qz_mux_lib. Default visibility: dynamic_cast, template statics
// and the factories must be one across all libraries and plug-ins of a process.
#define QZ_MUX_EXPORT __attribute__((visibility("default")))
#endif
