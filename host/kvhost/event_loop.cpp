#include "event_loop.h"

#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/Interrupt.h>
#include <js/PropertyAndElement.h>
#include <poll.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <host/test_browser.h>

#include "bridge.h"
#include "js_engine.h"
#include "signal_pipe.h"

namespace kvhost {

namespace {
// The engine's interrupt callback takes no data: the one loop per process.
EventLoop* g_loop = nullptr;
}  // namespace

EventLoop::EventLoop(JsEngine& engine, Bridge& bridge, SignalPipe& signals)
    : m_engine(engine), m_bridge(bridge), m_signals(signals) {
  g_loop = this;
  if (!JS_AddInterruptCallback(engine.cx(), &EventLoop::onInterrupt))
    throw std::runtime_error("the JavaScript engine refused the interrupt callback");
  m_signals.interruptScriptOf(engine.cx());
  testbrowser::Host::get().setAsyncCallWaker([this] { m_wake.wake(); });
}

EventLoop::~EventLoop() {
  testbrowser::Host::get().setAsyncCallWaker(nullptr);
  m_signals.interruptScriptOf(nullptr);
  g_loop = nullptr;
  clearAllTimers();
}

bool EventLoop::onInterrupt(JSContext* cx) {
  EventLoop* loop = g_loop;
  if (!loop) return true;
  if (int signo = loop->m_signals.take()) loop->m_signal = signo;
  if (!loop->m_signal && !loop->m_exitRequested) return true;  // the engine's own interrupts
  // Asked again, so that script a plug-in resumed with an exception (its
  // callback into script was ended) is ended too at its next check.
  JS_RequestInterruptCallbackCanWait(cx);
  return false;
}

uint32_t EventLoop::addTimer(JS::HandleValue callback, const JS::HandleValueArray& args,
                             double delayMs, bool repeat) {
  JSContext* cx = m_engine.cx();
  // As browsers do: no negative or NaN delays, none past a signed 32-bit
  // count of milliseconds, and an interval never spins.
  if (!std::isfinite(delayMs) || delayMs < 0) delayMs = 0;
  if (delayMs > 2147483647.0) delayMs = 2147483647.0;
  if (repeat && delayMs < 1) delayMs = 1;
  JS::RootedObject list(cx, JS::NewArrayObject(cx, args));
  if (!list) return 0;
  uint32_t id = m_nextId++;
  if (m_nextId == 0) m_nextId = 1;
  auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(delayMs));
  Timer timer{Clock::now() + interval, interval, repeat,
              std::make_unique<JS::PersistentRootedValue>(cx, callback),
              std::make_unique<JS::PersistentRootedObject>(cx, list)};
  m_queue.insert({timer.due, id});
  m_timers.emplace(id, std::move(timer));
  return id;
}

void EventLoop::clearTimer(uint32_t id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  m_queue.erase({it->second.due, id});
  m_timers.erase(it);
}

void EventLoop::clearAllTimers() {
  m_queue.clear();
  m_timers.clear();
}

void EventLoop::requestExit(int code) {
  m_exitRequested = true;
  m_exitCode = code;
  // The native's false answer ends only the script that called it; script
  // further out, past a plug-in, ends at its next interrupt check.
  JS_RequestInterruptCallbackCanWait(m_engine.cx());
}

bool EventLoop::afterTask() {
  bool ok = m_engine.runJobs();
  m_bridge.releaseDeferred();
  if (m_bridge.gcStress()) {
    m_bridge.crossing();
    m_bridge.releaseDeferred();
  } else {
    m_engine.maybeCollectGarbage();
  }
  return ok;
}

bool EventLoop::fire(uint32_t id) {
  JSContext* cx = m_engine.cx();
  auto it = m_timers.find(id);
  Timer& timer = it->second;
  // Copy what the call needs: the callback may clear its own timer.
  JS::RootedValue callback(cx, *timer.callback);
  JS::RootedObject list(cx, *timer.args);
  m_queue.erase({timer.due, id});
  if (timer.repeat) {
    timer.due += timer.interval;
    // A callback slower than its interval does not queue a backlog of runs.
    if (timer.due < Clock::now()) timer.due = Clock::now();
    m_queue.insert({timer.due, id});
  } else {
    m_timers.erase(it);
  }
  uint32_t count = 0;
  if (!JS::GetArrayLength(cx, list, &count)) return false;
  JS::RootedValueVector args(cx);
  JS::RootedValue arg(cx);
  for (uint32_t i = 0; i < count; ++i)
    if (!JS_GetElement(cx, list, i, &arg) || !args.append(arg)) return false;
  JS::RootedValue ignored(cx);
  return JS_CallFunctionValue(cx, nullptr, callback, args, &ignored);
}

bool EventLoop::runPluginCalls() {
  m_wake.drain();
  m_bridge.beginPluginCalls();
  testbrowser::Host::get().runAsyncCalls();
  return m_bridge.endPluginCalls();
}

void EventLoop::wait(const Clock::time_point* until) {
  int timeoutMs = -1;
  if (until) {
    auto now = Clock::now();
    timeoutMs = 0;
    if (*until > now) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      timeoutMs = ms > 60000 ? 60000 : static_cast<int>(ms);
    }
  }
  pollfd fds[2] = {{m_signals.readFd(), POLLIN, 0}, {m_wake.readFd(), POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) > 0 && (fds[0].revents & POLLIN)) m_signal = m_signals.take();
}

EventLoop::Outcome EventLoop::run() {
  JSContext* cx = m_engine.cx();
  for (;;) {
    if (m_exitRequested) return Outcome::Exited;
    if (int signo = m_signals.take()) m_signal = signo;
    if (m_signal) return Outcome::Signalled;
    testbrowser::Host& host = testbrowser::Host::get();
    if (host.pendingAsyncCalls() != 0) {
      // Between tasks, as a browser runs them; the timers get their turn next.
      if (!runPluginCalls()) return m_exitRequested ? Outcome::Exited : Outcome::Failed;
      if (!afterTask()) return Outcome::Failed;
      if (m_exitRequested) return Outcome::Exited;
    }
    if (m_queue.empty()) {
      if (host.pendingAsyncCalls() != 0) continue;
      return Outcome::Drained;
    }
    auto next = *m_queue.begin();
    if (next.first > Clock::now()) {
      wait(&next.first);
      continue;
    }
    if (!fire(next.second)) {
      if (m_exitRequested) return Outcome::Exited;
      if (JS_IsExceptionPending(cx)) {
        m_engine.reportPendingException("a timer callback");
        return Outcome::Failed;
      }
    }
    if (!afterTask()) return Outcome::Failed;
  }
}

}  // namespace kvhost
