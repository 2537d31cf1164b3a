#include "qz_messages/qz_messages.h"

// Built while the library loads, before any library that links it runs its own
// static initialisers.
#define QZ_MESSAGE(component, code, name, severity, text, description, help)                        \
  namespace {                                                                                         \
  const qz::LogMessageDefinition g_##component##_##name("QZ_" #component, code, #name, text,          \
                                                         description, help, severity);                \
  }                                                                                                   \
  const qz::LogMessageDefinition& QZ_##component##_##name() { return g_##component##_##name; }
#include "qz_messages/qz_messages.def"
#undef QZ_MESSAGE
