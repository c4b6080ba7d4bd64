// Hands a text to the browser as a string result in host memory, which the
// browser owns afterwards.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstddef>

// Copies the text and a terminating zero into memory from NPN_MemAlloc; the
// result's length stops at the first zero byte. False, with the result left
// alone, when the copy's size does not fit in NPN_MemAlloc's 32-bit size or
// the allocation fails.
bool copyToHostString(const char* text, size_t length, NPVariant* result);
