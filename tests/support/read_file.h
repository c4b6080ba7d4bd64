// A whole file read back, for tests that check what a program wrote.
#pragma once

#include <string>

namespace testsupport {

// The bytes from offset to the end; "" when the file cannot be opened.
std::string readFile(const std::string& path, long offset = 0);

}  // namespace testsupport
