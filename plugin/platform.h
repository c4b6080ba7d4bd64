// Which platform's behaviour this deliverable has. The variant is chosen once,
// in cmake/platform.cmake, and arrives here as KV_VARIANT_*; kvfiles_macos
// gets the macOS variant when it is built on Linux.
#pragma once

#if defined(KV_VARIANT_WINDOWS)
#define KV_PLATFORM_WINDOWS 1
#elif defined(KV_VARIANT_MACOS)
#define KV_PLATFORM_MACOS 1
#elif defined(KV_VARIANT_LINUX)
#define KV_PLATFORM_LINUX 1
#elif defined(_WIN32)
#define KV_PLATFORM_WINDOWS 1
#elif defined(__APPLE__)
#define KV_PLATFORM_MACOS 1
#else
#define KV_PLATFORM_LINUX 1
#endif

// The entry-point set of the platform's table, and what differs with it.
//   KV_HAS_NP_GETENTRYPOINTS  the plug-in table comes through NP_GetEntryPoints
//   KV_INITIALIZE_TWO_TABLES  NP_Initialize(host, plugin) fills the plug-in table
//   KV_HAS_NP_GETVALUE        NP_GetValue and NP_GetMIMEDescription are exported
//   KV_LOG_*                  the log's form, from log/log_variant.h; with
//                             KV_LOG_ALWAYS_ON the entry points log their own names
//   KV_EXC_TEXT_LIMIT         characters of an __exc message kept before the cut
#if defined(KV_PLATFORM_LINUX)
#define KV_HAS_NP_GETENTRYPOINTS 0
#define KV_INITIALIZE_TWO_TABLES 1
#define KV_HAS_NP_GETVALUE 1
#define KV_EXC_TEXT_LIMIT 4094
#elif defined(KV_PLATFORM_MACOS)
#define KV_HAS_NP_GETENTRYPOINTS 1
#define KV_INITIALIZE_TWO_TABLES 0
#define KV_HAS_NP_GETVALUE 1
#define KV_EXC_TEXT_LIMIT 4094
#else
#define KV_HAS_NP_GETENTRYPOINTS 1
#define KV_INITIALIZE_TWO_TABLES 0
#define KV_HAS_NP_GETVALUE 0
// The Windows formatter fills the whole space it is told of, without a zero.
#define KV_EXC_TEXT_LIMIT 4095
#endif

#include "log/log_variant.h"

// Marks the exported entry points; everything else is hidden by the build.
#if defined(_WIN32)
#define KV_ENTRY_EXPORT
#else
#define KV_ENTRY_EXPORT __attribute__((visibility("default")))
#endif
