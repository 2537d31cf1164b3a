#ifndef QZ_MESSAGES_QZ_MESSAGES_H
#define QZ_MESSAGES_QZ_MESSAGES_H

// The getters of the message catalogue: one function per entry, returning the
// entry by constant reference. Entries live as long as the library is loaded;
// the getters are safe from any thread once the library is loaded.

#include "qz_messages/qz_log_message_definition.h"
#include "qz_messages/qz_messages_export.h"

#define QZ_MESSAGE(component, code, name, severity, text, description, help) \
  QZ_MESSAGES_EXPORT const qz::LogMessageDefinition& QZ_##component##_##name();
#include "qz_messages/qz_messages.def"
#undef QZ_MESSAGE

#endif
