#include "tests/fileio/readdir_fault.h"

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_callsLeft{0};
std::atomic<bool> g_blankTypes{false};

// True when this call is the armed one.
bool failsNow() {
  int left = g_callsLeft.load();
  while (left > 0 && !g_callsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace kvfiles {

void failReaddirAt(int nth) { g_callsLeft.store(nth > 0 ? nth : 0); }

void blankReaddirTypes(bool on) { g_blankTypes.store(on); }

}  // namespace kvfiles

extern "C" {

__attribute__((visibility("default"))) struct dirent* readdir(DIR* dir) {
  static auto next = real<struct dirent* (*)(DIR*)>("readdir");
  if (failsNow()) {
    errno = EIO;
    return nullptr;
  }
  struct dirent* entry = next(dir);
  if (entry != nullptr && g_blankTypes.load()) entry->d_type = DT_UNKNOWN;
  return entry;
}

__attribute__((visibility("default"))) struct dirent64* readdir64(DIR* dir) {
  static auto next = real<struct dirent64* (*)(DIR*)>("readdir64");
  if (failsNow()) {
    errno = EIO;
    return nullptr;
  }
  struct dirent64* entry = next(dir);
  if (entry != nullptr && g_blankTypes.load()) entry->d_type = DT_UNKNOWN;
  return entry;
}

}  // extern "C"
