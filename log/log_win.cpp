// Windows pieces of the log: HOMEDRIVE and HOMEPATH, process and thread
// identity, local time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "log/log_platform.h"

namespace kvlog {

std::string defaultLogPath() {
  // HOMEDRIVE defaults to "c:"; without HOMEPATH the home is empty.
  const char* drive = std::getenv("HOMEDRIVE");
  const char* path = std::getenv("HOMEPATH");
  std::string home = path ? std::string(drive ? drive : "c:") + path : std::string();
  return home + "\\korvel.log";
}

std::string pidPrefix() {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "(%d, %d): ", static_cast<int>(GetCurrentProcessId()),
                static_cast<int>(GetCurrentThreadId()));
  return prefix;
}

std::string dateLine() {
  // localtime_s and fixed names: thread-safe and independent of the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_s(&local, &now) != 0) return "??? ??? ?? ??:??:?? ????\n";
  char line[40];
  std::snprintf(line, sizeof line, "%s %s %2d %02d:%02d:%02d %d\n", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return line;
}

}  // namespace kvlog
