// The diagnostic log (log/log.h) and script exceptions. __exc only from the
// browser's thread.
#pragma once

#include <npapi.h>

#include "log/log.h"

// Formats a message, logs it as an error and raises it as a script exception
// on the page's window object. The caller answers false afterwards; the
// object framework turns that answer into true with a void result, which is
// what makes WebKit show the message instead of its own (see
// scriptable_object_base.cpp).
void __exc(NPP instance, const char* format, ...) KV_PRINTF(2, 3);

// How many exceptions __exc has raised in this library so far. Read and
// written on the browser's thread only.
unsigned long scriptExceptionsRaised();
