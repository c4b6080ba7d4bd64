// The diagnostic log and script exceptions, callable from every thread
// (__exc only from the browser's thread). The environment is read afresh on
// every call; nothing is cached.
#pragma once

#include <npapi.h>

#include <string>

#if defined(__MINGW32__)
// mingw's C++ runtime formats with its own C99 printf (%zu, %lld), not msvcrt's.
#define KV_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define KV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KV_PRINTF(fmt, args)
#endif

// The log file's path: KORVEL_LOGPATH, or the home folder's "korvel.log".
std::string __log_file();

// Information: written only when KORVEL_LOGLEVEL is "debug" (always on macOS).
void __loginf(const char* format, ...) KV_PRINTF(1, 2);

// Error: always written, behind "Error: ".
void __logerr(const char* format, ...) KV_PRINTF(1, 2);

// Formats a message, logs it as an error and raises it as a script exception
// on the page's window object. The caller answers false afterwards; the
// object framework turns that answer into true with a void result, which is
// what makes WebKit show the message instead of its own (see
// scriptable_object_base.cpp).
void __exc(NPP instance, const char* format, ...) KV_PRINTF(2, 3);

// How many exceptions __exc has raised in this library so far. Read and
// written on the browser's thread only.
unsigned long scriptExceptionsRaised();
