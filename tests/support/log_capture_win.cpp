// The Windows twin of the log capture: the log goes to a file in
// the user's temporary folder.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/log_capture.h"

namespace testsupport {

void captureLog(const char* programName) {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  std::string path = std::string(folder) + programName + "." +
                     std::to_string(GetCurrentProcessId()) + ".log";
  std::remove(path.c_str());
  _putenv_s("KORVEL_LOG", "on");
  _putenv_s("KORVEL_LOGPATH", path.c_str());
}

}  // namespace testsupport
