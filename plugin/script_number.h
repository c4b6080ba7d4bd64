// Whole numbers from page script. Gecko hands a script number that fits as
// an Int32 variant; WebKit hands every script number as a Double, 4590 as
// 4590.0. Every method that takes an int32 reads it through here, so that
// both engines reach the same value.
#pragma once

#include <npruntime.h>

#include <cstdint>

// An Int32, or a Double that is a whole number within the int32 range
// (-0.0 reads as 0): true with the value. Anything else, a fraction, NaN or
// a number beyond the range included: false, and *value is not written.
bool int32FromScriptNumber(const NPVariant& variant, int32_t* value);
