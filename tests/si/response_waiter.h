// A communication thread stand-in: waits in the exchange for one client id's
// response on a thread of its own, which a test can watch (asleep or not,
// how much processor time it used).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct ThreadProxy;

class ResponseWaiter {
 public:
  ResponseWaiter(ThreadProxy& proxy, uint32_t clientId);
  ~ResponseWaiter();  // joins; the test must have released the thread
  ResponseWaiter(const ResponseWaiter&) = delete;
  ResponseWaiter& operator=(const ResponseWaiter&) = delete;

  // Blocks until the thread sleeps in the kernel (it does nothing else but
  // wait for its response); false if it never does within a few seconds.
  bool waitUntilAsleep();
  bool finished() const { return m_finished.load(); }
  // Processor time the thread used so far.
  double cpuSeconds() const;
  // Joins and gives what awaitResponse answered.
  std::string result();

 private:
  // The calling thread's identifier, as the system names it.
  static pid_t currentThreadId();

  std::atomic<pid_t> m_tid{0};
  std::atomic<bool> m_finished{false};
  std::string m_result;
  std::thread m_thread;
};
