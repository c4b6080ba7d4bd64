// The diagnostic log, callable from every thread. The environment is read
// afresh on every call; nothing is cached. No NPAPI here: the servers and
// the file-access code log through it as the plug-in frame does.
#pragma once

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
