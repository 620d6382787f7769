#ifndef ROWSMITH_TESTS_TYPINGREFERENCE_H
#define ROWSMITH_TESTS_TYPINGREFERENCE_H

#include "fieldtyping.h"

#include <string>

// The typing rules of fieldtyping.h stated again, straight on the C library
// (strtol, strtod, printf): an independent reference for TypeField.
FieldValue ReferenceType(const std::string& text);

#endif
