#include "si/variant_type_name.h"

const char* variantTypeName(NPVariantType type) {
  switch (type) {
    case NPVariantType_Void:
      return "void";
    case NPVariantType_Null:
      return "null";
    case NPVariantType_Bool:
      return "bool";
    case NPVariantType_Int32:
      return "int32";
    case NPVariantType_Double:
      return "double";
    case NPVariantType_String:
      return "string";
    case NPVariantType_Object:
      return "object";
  }
  // A browser may hand over a type this list does not know.
  return "unknown";
}
