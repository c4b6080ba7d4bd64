// Whole numbers from page script. Gecko hands a script number that fits as
// an Int32 variant; WebKit hands every script number as a Double, 4590 as
// 4590.0. Every method that takes an int32 reads it through here, so that
// both engines reach the same value. Inline: the bridges that use it come
// after the frame on a plug-in's link line.
#pragma once

#include <npruntime.h>

#include <cmath>
#include <cstdint>

// An Int32, or a Double that is a whole number within the int32 range
// (-0.0 reads as 0): true with the value. Anything else, a fraction, NaN or
// a number beyond the range included: false, and *value is not written.
inline bool int32FromScriptNumber(const NPVariant& variant, int32_t* value) {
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
