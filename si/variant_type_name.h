// The name of a variant's type, for argument-type messages.
#pragma once

#include <npapi.h>
#include <npruntime.h>

// "void", "null", "bool", "int32", "double", "string", "object", or "unknown"
// for any other value.
const char* variantTypeName(NPVariantType type);
