#include "tests/server/support/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace servertest {
namespace {

class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(int seconds) : m_limit(seconds) {
    m_thread = std::thread([this] { run(); });
  }
  ~Watchdog() override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  void OnTestStart(const testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_test = std::string(info.test_suite_name()) + "." + info.name();
    m_deadline = std::chrono::steady_clock::now() + m_limit;
    m_armed = true;
    m_wake.notify_all();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_armed = false;
    m_wake.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
      if (!m_armed) {
        m_wake.wait(lock);
        continue;
      }
      auto deadline = m_deadline;
      if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_armed &&
          m_deadline == deadline) {
        std::fprintf(stderr, "\nwatchdog: %s still running after %lld s: hung, giving up\n",
                     m_test.c_str(), static_cast<long long>(m_limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }

  const std::chrono::seconds m_limit;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::string m_test;
  std::chrono::steady_clock::time_point m_deadline;
  bool m_armed = false;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace

void installWatchdog(int secondsPerTest) {
  // gtest owns and deletes the listener at exit.
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(secondsPerTest));
}

}  // namespace servertest
