#include "host/async_call_queue.h"

#include <algorithm>
#include <utility>

namespace testbrowser {

void AsyncCallQueue::queue(const void* instance, Function function, void* userData) {
  std::function<void()> waker;
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    wasEmpty = m_calls.empty();
    m_calls.push_back({instance, function, userData});
    // One wake-up per batch: a burst of calls costs the loop one byte.
    if (wasEmpty) waker = m_waker;
  }
  // After the lock, so that the page thread wakes to a free lock. The queue
  // lives as long as the process, so notifying outside the lock is safe.
  if (wasEmpty) m_queued.notify_all();
  if (waker) waker();
}

void AsyncCallQueue::dropInstance(const void* instance) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                               [&](const Call& call) { return call.instance == instance; }),
                m_calls.end());
  if (m_running) m_droppedDuringRun.push_back(instance);
}

size_t AsyncCallQueue::runQueued(const std::function<void(Function, void*)>& run) {
  std::vector<Call> calls;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    calls.swap(m_calls);
    m_running = true;
    m_droppedDuringRun.clear();
  }
  size_t ran = 0;
  for (const Call& call : calls) {
    {
      // An earlier call of this run may have destroyed the instance.
      std::lock_guard<std::mutex> lock(m_lock);
      if (std::find(m_droppedDuringRun.begin(), m_droppedDuringRun.end(), call.instance) !=
          m_droppedDuringRun.end())
        continue;
    }
    run(call.function, call.userData);
    ++ran;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_running = false;
  m_droppedDuringRun.clear();
  return ran;
}

size_t AsyncCallQueue::pending() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_calls.size();
}

bool AsyncCallQueue::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_queued.wait_for(lock, timeout, [&] { return !m_calls.empty(); });
}

void AsyncCallQueue::setWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_waker = std::move(waker);
}

}  // namespace testbrowser
