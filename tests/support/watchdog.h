// Time limits for tests that can block: a hang fails the run with the name
// of what hung instead of stalling CI.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Ends the process with a message when it lives longer than the limit.
class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30));
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// A Watchdog for every test, named after it; installed once in main().
void installWatchdog(int secondsPerTest);

// A Watchdog named after the running test.
std::string currentTestName();

}  // namespace testsupport
