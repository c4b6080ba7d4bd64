// Preprocessed (never compiled) to tell the ABI check generator which target
// the compiler builds for and what the NPAPI headers declare there.
// clang-format off
#if defined(__x86_64__) || defined(_M_X64)
kv_abi_arch x86_64
#elif defined(__i386__) || defined(_M_IX86)
kv_abi_arch i686
#endif
#if defined(_WIN32)
kv_abi_os windows
#elif defined(__linux__)
kv_abi_os linux
#elif defined(__APPLE__)
kv_abi_os macos
#endif
// clang-format on

#include <npapi.h>
#include <npfunctions.h>
#include <npruntime.h>
#include <nptypes.h>
