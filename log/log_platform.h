// The operating-system pieces of the log, one twin per platform
// (log_posix.cpp and log_win.cpp).
#pragma once

#include <ctime>
#include <string>

namespace kvlog {

// The default log path: the home folder, the separator and "korvel.log".
std::string defaultLogPath();

// "(pid, tid): " with the process and the calling thread's identifiers.
std::string pidPrefix();

// The local time of now, thread-safe; false when it cannot be had.
bool localTime(std::time_t now, std::tm* local);

}  // namespace kvlog
