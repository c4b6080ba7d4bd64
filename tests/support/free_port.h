// A loopback TCP port that nothing listens on at the moment of asking.
#pragma once

namespace testsupport {

// 0 when none could be had.
int freePort();

}  // namespace testsupport
