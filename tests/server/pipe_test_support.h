// Shared pieces of the pipe tests: a temporary folder of the test's own,
// HOME pointed into it, and a clock for "promptly".
#pragma once

#include <chrono>
#include <string>

namespace servertest {

// A fresh folder under the temporary folder, removed with all it holds.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Sets HOME to a folder for the object's life and restores it. Set before
// any server thread starts: the log and the server read the environment.
class HomeOverride {
 public:
  explicit HomeOverride(const std::string& home);
  ~HomeOverride();
  HomeOverride(const HomeOverride&) = delete;
  HomeOverride& operator=(const HomeOverride&) = delete;

 private:
  bool m_had;
  std::string m_old;
};

// Writes a plain file with the text; false on failure.
bool writeFile(const std::string& path, const std::string& text);
// The permission bits of what lstat shows at path; -1 when nothing is there.
int modeOf(const std::string& path);
bool isFifo(const std::string& path);
// True while a descriptor of this process is open on a path that begins
// with the prefix.
bool holdsOpen(const std::string& prefix);

// Milliseconds since the object was made.
class Stopwatch {
 public:
  Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
  long long ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

// Polls until the condition holds or the time runs out; answers the last
// result.
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace servertest
