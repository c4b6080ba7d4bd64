#include "plugin/script_number.h"

#include <cmath>

bool int32FromScriptNumber(const NPVariant& variant, int32_t* value) {
  if (NPVARIANT_IS_INT32(variant)) {
    *value = NPVARIANT_TO_INT32(variant);
    return true;
  }
  if (!NPVARIANT_IS_DOUBLE(variant)) return false;
  double number = NPVARIANT_TO_DOUBLE(variant);
  // Both bounds are exact as doubles; NaN fails the range test.
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return false;
  if (std::trunc(number) != number) return false;
  *value = static_cast<int32_t>(number);
  return true;
}
