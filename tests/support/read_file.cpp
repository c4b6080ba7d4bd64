#include "tests/support/read_file.h"

#include <cstdio>

namespace testsupport {

std::string readFile(const std::string& path, long offset) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  if (offset == 0 || std::fseek(f, offset, SEEK_SET) == 0) {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  }
  std::fclose(f);
  return text;
}

}  // namespace testsupport
