#include "tests/server/pipe_test_support.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace servertest {
namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-pipe-test.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data())) m_path = buffer.data();
}

TempFolder::~TempFolder() {
  if (m_path.empty()) return;
  // Folders a test made unwritable must be emptied all the same.
  ::chmod(m_path.c_str(), 0700);
  ::nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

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

bool holdsOpen(const std::string& prefix) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(fds)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (std::string(target, static_cast<size_t>(n)).compare(0, prefix.size(), prefix) == 0)
      found = true;
  }
  ::closedir(fds);
  return found;
}

}  // namespace servertest
