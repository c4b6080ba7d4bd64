// The operating-system pieces of the log, one twin per platform
// (log_posix.cpp and log_win.cpp).
#pragma once

#include <string>

namespace kvlog {

// The default log path: the home folder, the separator and "korvel.log".
std::string defaultLogPath();

// "(pid, tid): " with the process and the calling thread's identifiers.
std::string pidPrefix();

// The local date and time in the 24-character form of ctime, with its newline.
std::string dateLine();

}  // namespace kvlog
