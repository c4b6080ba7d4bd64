#include <dlfcn.h>

#include "host/loader.h"

namespace testbrowser {
namespace loader {

void* open(const std::string& path, std::string* error) {
  // RTLD_LOCAL keeps two plug-ins from binding to each other's symbols, as a
  // browser loads each plug-in on its own. RTLD_NOW reports a missing symbol
  // here instead of at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char* message = dlerror();
    *error = message ? message : "dlopen failed";
  }
  return handle;
}

void* symbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

void close(void* handle) {
  if (handle) dlclose(handle);
}

const void* moduleOf(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);  // drops the count RTLD_NOLOAD just took
  return true;
}

}  // namespace loader
}  // namespace testbrowser
