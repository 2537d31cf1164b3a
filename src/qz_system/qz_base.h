#ifndef QZ_SYSTEM_QZ_BASE_H
#define QZ_SYSTEM_QZ_BASE_H

// The object model every library stands on: counted objects, aliases, static
// objects, factories and named values.

#include "qz_system/qz_alias.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_static_object.h"

#endif
