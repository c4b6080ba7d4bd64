// The page's event loop: timers (setTimeout/setInterval), the calls plug-ins
// queue with NPN_PluginThreadAsyncCall, the promise jobs after every task,
// the deferred releases of the object bridge, and SIGINT / SIGTERM through
// the signal pipe. It sleeps in poll() until a timer is due, a plug-in queues
// a call (the wake-up pipe) or a signal arrives. It runs until no timer and
// no queued call is left, the page calls kvhost.exit(), a signal arrives or a
// task throws (a plug-in's call that runs page script which throws counts as
// a task that throws). A signal also ends script that is running,
// uncatchably, and any script after it.
#pragma once

#include <jsapi.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "wake_pipe.h"

namespace kvhost {

class Bridge;
class JsEngine;
class SignalPipe;

class EventLoop {
 public:
  enum class Outcome { Drained, Exited, Signalled, Failed };

  EventLoop(JsEngine& engine, Bridge& bridge, SignalPipe& signals);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The timer's id (never 0); args are passed to the callback.
  uint32_t addTimer(JS::HandleValue callback, const JS::HandleValueArray& args, double delayMs,
                    bool repeat);
  void clearTimer(uint32_t id);
  void clearAllTimers();
  size_t timerCount() const { return m_timers.size(); }

  // Ends the running script, and with it the loop.
  void requestExit(int code);
  bool exitRequested() const { return m_exitRequested; }
  int exitCode() const { return m_exitCode; }
  int signal() const { return m_signal; }

  // The tasks that follow the page script itself.
  Outcome run();
  // After the page script and after each task: promise jobs, releases.
  bool afterTask();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::time_point due;
    Clock::duration interval;
    bool repeat;
    std::unique_ptr<JS::PersistentRootedValue> callback;
    std::unique_ptr<JS::PersistentRootedObject> args;  // an array
  };

  static bool onInterrupt(JSContext* cx);
  bool fire(uint32_t id);
  // One task: every plug-in call queued so far. False when page script that
  // a call ran threw (reported like a timer's).
  bool runPluginCalls();
  // Waits until the next timer is due (none: no limit), a plug-in queues a
  // call or a signal arrives.
  void wait(const Clock::time_point* until);

  JsEngine& m_engine;
  Bridge& m_bridge;
  SignalPipe& m_signals;
  WakePipe m_wake;
  std::map<uint32_t, Timer> m_timers;
  std::set<std::pair<Clock::time_point, uint32_t>> m_queue;  // due time, then id: FIFO for ties
  uint32_t m_nextId = 1;
  bool m_exitRequested = false;
  int m_exitCode = 0;
  int m_signal = 0;
};

}  // namespace kvhost
