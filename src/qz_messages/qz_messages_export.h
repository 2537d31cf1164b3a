#ifndef QZ_MESSAGES_QZ_MESSAGES_EXPORT_H
#define QZ_MESSAGES_QZ_MESSAGES_EXPORT_H
// Symbols of qz_messages_lib; default visibility today, ready for hidden later.
#define QZ_MESSAGES_EXPORT __attribute__((visibility("default")))
#endif
