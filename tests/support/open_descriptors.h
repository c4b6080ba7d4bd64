// What the process holds open, for tests that check nothing leaks: file
// descriptors on POSIX, socket and thread handles on Windows.
#pragma once

namespace testsupport {

// -1 when it cannot be counted.
int openDescriptorCount();

}  // namespace testsupport
