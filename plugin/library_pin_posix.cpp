#include "plugin/library_pin.h"

#include <dlfcn.h>

#include <mutex>

namespace {
bool g_pinned = false;
std::once_flag g_once;
}  // namespace

bool pinThisLibrary() {
  std::call_once(g_once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pinThisLibrary), &info) == 0 || !info.dli_fname) return;
    // NOLOAD: only this very mapping; NODELETE: a later dlclose keeps it.
    // The handle's own reference is never given back, on purpose.
    g_pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  });
  return g_pinned;
}
