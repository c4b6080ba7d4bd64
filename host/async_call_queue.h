// The test browser's queue of NPN_PluginThreadAsyncCall calls. Any thread
// queues; the page thread runs them between its script calls. A call for an
// instance that is destroyed before it runs is dropped, as browsers do,
// since its data may belong to what the instance freed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace testbrowser {

class AsyncCallQueue {
 public:
  using Function = void (*)(void*);

  // `instance` is the host's record of a live instance (never dereferenced).
  void queue(const void* instance, Function function, void* userData);
  // Drops the instance's calls: it is being destroyed.
  void dropInstance(const void* instance);
  // Runs the calls queued before the run began, each through `run`; calls
  // queued meanwhile wait for the next run. Answers how many ran.
  size_t runQueued(const std::function<void(Function, void*)>& run);
  size_t pending() const;
  // Sleeps until a call is queued or the time is up; true when one waits.
  bool wait(std::chrono::milliseconds timeout);
  // Called on the queueing thread whenever a call lands in an empty queue:
  // an event loop's wake-up (a byte into its pipe). Must not block.
  void setWaker(std::function<void()> waker);

 private:
  struct Call {
    const void* instance;
    Function function;
    void* userData;
  };

  mutable std::mutex m_lock;
  std::condition_variable m_queued;
  std::vector<Call> m_calls;  // guarded by m_lock
  // Drops made during a run reach the calls the run has taken out too.
  std::vector<const void*> m_droppedDuringRun;  // guarded by m_lock
  bool m_running = false;                       // guarded by m_lock
  std::function<void()> m_waker;                // guarded by m_lock
};

}  // namespace testbrowser
