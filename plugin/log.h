// The diagnostic log (log/log.h) and script exceptions. __exc only from the
// browser's thread.
#pragma once

#include <npapi.h>

#include "log/log.h"

// Formats a message, logs it as an error and raises it as a script exception
// on the page's window object. The caller answers false afterwards.
void __exc(NPP instance, const char* format, ...) KV_PRINTF(2, 3);
