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

bool localTime(std::time_t now, std::tm* local) { return localtime_s(local, &now) == 0; }

}  // namespace kvlog
