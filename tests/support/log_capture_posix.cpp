#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/log_capture.h"

namespace testsupport {

void captureLog(const char* programName) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + programName + "." +
                     std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  setenv("KORVEL_LOG", "on", 1);
  setenv("KORVEL_LOGPATH", path.c_str(), 1);
}

}  // namespace testsupport
