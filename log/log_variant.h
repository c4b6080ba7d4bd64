// What differs in the log between the platform variants. The variant arrives
// as KV_VARIANT_* from cmake/platform.cmake, as for the plug-in frame
// (plugin/platform.h); without one, the build platform's applies.
//   KV_LOG_ALWAYS_ON          the log file is always enabled and __loginf always
//                             writes
//   KV_LOG_PID_FORM_INFO      __loginf entries use the "(pid, tid): " form
//   KV_LOG_PID_FORM_ERRORS    __logerr entries use it too (else the date form)
#pragma once

#if defined(KV_VARIANT_MACOS) || (!defined(KV_VARIANT_WINDOWS) && !defined(KV_VARIANT_LINUX) && \
                                  defined(__APPLE__))
#define KV_LOG_ALWAYS_ON 1
#define KV_LOG_PID_FORM_INFO 0
#define KV_LOG_PID_FORM_ERRORS 0
#elif defined(KV_VARIANT_WINDOWS) || (!defined(KV_VARIANT_LINUX) && defined(_WIN32))
#define KV_LOG_ALWAYS_ON 0
#define KV_LOG_PID_FORM_INFO 1
#define KV_LOG_PID_FORM_ERRORS 1
#else
#define KV_LOG_ALWAYS_ON 0
#define KV_LOG_PID_FORM_INFO 1
#define KV_LOG_PID_FORM_ERRORS 0
#endif
