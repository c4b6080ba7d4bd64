// The frame's test binaries: the macOS-variant plug-in always writes its
// log, so every test process points the log at a folder of its own instead
// of the user's home; tests that examine the log set their own path.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin_test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  plugintest::TempDir logDir;
  setenv("KORVEL_LOGPATH", (logDir / "korvel.log").c_str(), 1);
  return RUN_ALL_TESTS();
}
