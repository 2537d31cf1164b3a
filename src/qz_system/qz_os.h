#ifndef QZ_SYSTEM_QZ_OS_H
#define QZ_SYSTEM_QZ_OS_H

#include <string>

#include "qz_system/qz_system_export.h"

namespace qz {

// The calling thread's current NSPR error: its text, then " (" the NSPR error
// code "," the operating system's error code ")".
QZ_SYSTEM_EXPORT std::string GetNsprErrorText();

}  // namespace qz

#endif
