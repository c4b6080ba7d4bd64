#include "si/host_string.h"

#include <cstdint>
#include <cstring>

bool copyToHostString(const char* text, size_t length, NPVariant* result) {
  // length + 1 must not wrap around in NPN_MemAlloc's size: a client can send
  // a request of any length.
  if (length >= UINT32_MAX) return false;
  char* copy = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length + 1)));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  size_t shown = strnlen(copy, length);
  STRINGN_TO_NPVARIANT(copy, static_cast<uint32_t>(shown), *result);
  return true;
}
