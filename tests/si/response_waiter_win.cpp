// The Windows twin of the exchange tests' waiting thread. Its processor time
// is read through a handle opened by its identifier, which cannot be reused
// before the std::thread is joined; it counts as asleep once that time stops
// growing while it waits.
#include <windows.h>

#include <chrono>

#include "response_waiter.h"

pid_t ResponseWaiter::currentThreadId() { return static_cast<pid_t>(GetCurrentThreadId()); }

bool ResponseWaiter::waitUntilAsleep() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  double last = -2;
  while (std::chrono::steady_clock::now() < deadline) {
    if (m_finished) return false;
    if (m_tid != 0) {
      double now = cpuSeconds();
      // Unchanged over 20 ms: blocked in the wait, not spinning.
      if (now >= 0 && now == last) return true;
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

double ResponseWaiter::cpuSeconds() const {
  HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(m_tid));
  if (!thread) return -1;
  FILETIME created, exited, kernel, user;
  BOOL ok = GetThreadTimes(thread, &created, &exited, &kernel, &user);
  CloseHandle(thread);
  if (!ok) return -1;
  auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
}
