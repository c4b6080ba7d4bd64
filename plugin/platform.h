// Which platform's behaviour this deliverable has. The variant is chosen once,
// in cmake/platform.cmake, and arrives here as KV_VARIANT_*; kvfiles gets the
// macOS variant even when it is built on Linux.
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
