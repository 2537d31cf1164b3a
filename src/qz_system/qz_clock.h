#ifndef QZ_SYSTEM_QZ_CLOCK_H
#define QZ_SYSTEM_QZ_CLOCK_H

#include <cstdint>

#include "qz_system/qz_system_export.h"

namespace qz {

// Microseconds since the epoch; never earlier than the previous result.
// Thread-safe.
QZ_SYSTEM_EXPORT int64_t QZ_Now();

}  // namespace qz

#endif
