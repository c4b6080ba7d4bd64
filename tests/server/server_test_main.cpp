// Every server test runs with the plug-in's log in a file of its own and a
// watchdog that fails a hung test instead of hanging CI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/watchdog.h"

int main(int argc, char** argv) {
  std::string program = argv[0];
  testsupport::captureLog(program.substr(program.find_last_of('/') + 1).c_str());
  testing::InitGoogleTest(&argc, argv);
  testsupport::installWatchdog(120);
  int result = RUN_ALL_TESTS();
  // A failed run keeps its log for a look afterwards.
  if (result == 0) std::remove(std::getenv("KORVEL_LOGPATH"));
  return result;
}
