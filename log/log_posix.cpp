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

std::string dateLine() {
  // localtime_r and strftime, never ctime's shared static buffer: the log is
  // written from several threads at once. The day and month names are those
  // of ctime whatever the process locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return "??? ??? ?? ??:??:?? ????\n";
  char rest[32];
  std::strftime(rest, sizeof rest, "%e %H:%M:%S %Y\n", &local);
  return std::string(kDays[local.tm_wday % 7]) + " " + kMonths[local.tm_mon % 12] + " " + rest;
}

}  // namespace kvlog
