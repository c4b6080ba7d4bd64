// Script exceptions: raised on the page's window object and logged.
#include "plugin/log.h"

#include <npruntime.h>

#include <cstdarg>
#include <cstdio>

#include "plugin/platform.h"

namespace {
unsigned long g_exceptionsRaised = 0;
}  // namespace

void __exc(NPP instance, const char* format, ...) {
  NPObject* window = nullptr;
  NPError error = NPN_GetValue(instance, NPNVWindowNPObject, &window);
  if (error != NPERR_NO_ERROR) {
    __logerr("Failed to get window object, error =  %d", static_cast<int>(error));
    return;
  }

  // Zero-filled, and the formatter is told of one byte less than there is:
  // the text ends after KV_EXC_TEXT_LIMIT characters at most.
  char message[4096] = {};
  static_assert(KV_EXC_TEXT_LIMIT + 1 <= sizeof message, "the cut must leave the zero fill");
  va_list args;
  va_start(args, format);
  if (format != nullptr) std::vsnprintf(message, KV_EXC_TEXT_LIMIT + 1, format, args);
  va_end(args);

  // Logged as data: percent signs in the finished text are not read again.
  __logerr("%s", message);
  NPN_SetException(window, message);
  ++g_exceptionsRaised;
  if (window != nullptr) NPN_ReleaseObject(window);
}

unsigned long scriptExceptionsRaised() { return g_exceptionsRaised; }
