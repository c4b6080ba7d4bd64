#include "watchdog.h"

#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog(std::string what, std::chrono::seconds limit)
    : m_thread([this, what, limit] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
          std::fprintf(stderr, "watchdog: %s still running after %lld s, giving up\n", what.c_str(),
                       static_cast<long long>(limit.count()));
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
