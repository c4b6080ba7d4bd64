// A per-test time limit: a server test that hangs fails with a message
// naming the test instead of hanging CI. Installed once in main().
#pragma once

#include <gtest/gtest.h>

namespace servertest {

// Arms a limit at every test start and disarms it at the end. When a test
// overruns, prints its name and ends the process with a failure.
void installWatchdog(int secondsPerTest);

}  // namespace servertest
