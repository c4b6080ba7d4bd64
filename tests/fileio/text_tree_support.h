// Helpers for the text-file and tree tests: a temporary folder, whole-file
// bytes, random contents, a checked copy, the process's open descriptors, a
// watchdog for calls that could block, and a forked child that runs as an
// unprivileged user.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fileio/tree.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_folder.h"
#include "tests/support/watchdog.h"

namespace texttree {

// The user and group that permission cases run as: root bypasses the checks.
constexpr uid_t kNobody = 65534;

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes of every value, the same for the same seed.
inline std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Copies with copyTree and answers its failure text ("" on success); a
// failure must come with a text and a success without one.
inline std::string copyFailure(const std::string& from, const std::string& to) {
  std::string failure;
  bool copied = copyTree(from, to, &failure);
  EXPECT_EQ(copied, failure.empty()) << failure;
  return failure;
}

inline bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names in a folder, sorted, without "." and "..".
inline std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using testsupport::openDescriptorCount;

// A fresh folder, reachable for the unprivileged user of the permission cases.
class TempDir : public testsupport::TempFolder {
 public:
  TempDir() : TempFolder(0777) {}
};

using testsupport::Watchdog;

// Runs body in a forked child and answers the text it returned ("" means
// success), or a description of how the child ended. Only async-safe work is
// expected of the child beyond the body itself; the child never returns into
// the test framework.
struct ChildOutcome {
  bool ran = false;     // false: the child could not take the identity
  std::string failure;  // the body's complaint, or how the child died
};

inline ChildOutcome runInChild(const std::function<std::string()>& body, bool asNobody,
                               std::chrono::seconds limit = std::chrono::seconds(30)) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {true, "pipe failed"};
  pid_t pid = ::fork();
  if (pid < 0) return {true, "fork failed"};
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::alarm(static_cast<unsigned>(limit.count()));
    if (asNobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(77);
    }
    std::string failure = body();
    if (::write(pipeFds[1], failure.data(), failure.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string failure;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) failure.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return {false, ""};
  if (WIFSIGNALED(status))
    return {true, failure + " [child killed by signal " + std::to_string(WTERMSIG(status)) +
                      (WTERMSIG(status) == SIGALRM ? ": it hung" : "") + "]"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {true, failure + " [child exit " + std::to_string(WEXITSTATUS(status)) + "]"};
  return {true, failure};
}

// Runs body as uid/gid 65534 in a child; skips the test with the reason
// when that identity cannot be taken, so that no permission case passes
// without the permission having been checked.
#define KV_RUN_AS_NOBODY(...)                                                                   \
  do {                                                                                          \
    ::texttree::ChildOutcome outcome_ = ::texttree::runInChild((__VA_ARGS__), true);            \
    if (!outcome_.ran) GTEST_SKIP() << "cannot drop to uid/gid 65534 for this permission case"; \
    EXPECT_EQ("", outcome_.failure);                                                            \
  } while (0)

// Collects failures inside a child, where gtest's assertions do not reach.
class ChildChecks {
 public:
  template <typename A, typename B>
  void equal(const A& actual, const B& expected, const char* what) {
    if (!(actual == expected)) {
      std::ostringstream out;
      out << what << ": got [" << actual << "] expected [" << expected << "]\n";
      m_failures += out.str();
    }
  }
  void check(bool condition, const char* what) {
    if (!condition) m_failures += std::string(what) + "\n";
  }
  const std::string& failures() const { return m_failures; }

 private:
  std::string m_failures;
};

// Limits the size of files this process may write; writes beyond it fail
// with EFBIG instead of raising SIGXFSZ. For forked children only.
inline void limitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace texttree
