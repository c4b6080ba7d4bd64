// POSIX pieces of the log: HOME, process and thread identity, local time.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "log/log_platform.h"

namespace kvlog {

std::string defaultLogPath() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/korvel.log";
}

std::string pidPrefix() {
  // Both identifiers are printed with %d, so both are passed as int; the
  // thread handle is an opaque integer or pointer, narrowed the way the
  // conversion would show it.
  char prefix[64];
  std::snprintf(
      prefix, sizeof prefix, "(%d, %d): ", static_cast<int>(getpid()),
      static_cast<int>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()))));
  return prefix;
}

bool localTime(std::time_t now, std::tm* local) {
  // localtime_r, never localtime's shared static buffer: the log is written
  // from several threads at once.
  return localtime_r(&now, local) != nullptr;
}

}  // namespace kvlog
