// SIGINT, SIGTERM and SIGHUP as readable bytes: the handler only writes the signal
// number to a pipe, and the event loop waits on the reading end, so no work
// happens inside the handler. It also flags running script for interruption
// (lock-free in the engine), since a page busy in a loop never returns to the
// event loop. The previous handlers come back on destruction.
// POSIX only (signal_pipe_posix.cpp); a Windows twin would use a console
// control handler and an event.
#pragma once

#include <csignal>

struct JSContext;

namespace kvhost {

class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  int readFd() const { return m_fds[0]; }
  // The first signal that arrived since the last call, or 0.
  int take();

  // The context whose script a signal interrupts; null before it goes away.
  void interruptScriptOf(JSContext* cx);

 private:
  static void onSignal(int signo);

  int m_fds[2] = {-1, -1};
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
  struct sigaction m_oldHup {};
  struct sigaction m_oldPipe {};
};

}  // namespace kvhost
