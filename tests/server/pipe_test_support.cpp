#include "tests/server/pipe_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace servertest {

HomeOverride::HomeOverride(const std::string& home) {
  const char* old = std::getenv("HOME");
  m_had = old != nullptr;
  if (old) m_old = old;
  ::setenv("HOME", home.c_str(), 1);
}

HomeOverride::~HomeOverride() {
  if (m_had)
    ::setenv("HOME", m_old.c_str(), 1);
  else
    ::unsetenv("HOME");
}

bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

int modeOf(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

bool isFifo(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace servertest
