#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {

Watchdog::Watchdog(std::string what, std::chrono::seconds limit)
    : m_thread([this, what, limit] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
          std::fprintf(stderr, "\nwatchdog: %s still running after %lld s: hung, giving up\n",
                       what.c_str(), static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::_Exit(3);
        }
      }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_finished = true;
  }
  m_done.notify_one();
  m_thread.join();
}

std::string currentTestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
}

namespace {

class WatchdogListener : public testing::EmptyTestEventListener {
 public:
  explicit WatchdogListener(int seconds) : m_limit(seconds) {}
  void OnTestStart(const testing::TestInfo&) override {
    m_current = std::make_unique<Watchdog>(currentTestName(), m_limit);
  }
  void OnTestEnd(const testing::TestInfo&) override { m_current.reset(); }

 private:
  const std::chrono::seconds m_limit;
  std::unique_ptr<Watchdog> m_current;
};

}  // namespace

void installWatchdog(int secondsPerTest) {
  // gtest owns and deletes the listener at exit.
  testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener(secondsPerTest));
}

}  // namespace testsupport
