// The waiting thread itself; how to tell that it sleeps, and its processor
// time, are the twins' (response_waiter_posix.cpp, response_waiter_win.cpp).
#include "response_waiter.h"

#include "si/thread_proxy.h"

ResponseWaiter::ResponseWaiter(ThreadProxy& proxy, uint32_t clientId)
    : m_thread([this, &proxy, clientId] {
        m_tid = currentThreadId();
        m_result = proxy.awaitResponse(clientId);
        m_finished = true;
      }) {}

ResponseWaiter::~ResponseWaiter() {
  if (m_thread.joinable()) m_thread.join();
}

std::string ResponseWaiter::result() {
  if (m_thread.joinable()) m_thread.join();
  return m_result;
}
