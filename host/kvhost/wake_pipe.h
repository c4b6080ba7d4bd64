// Wakes the event loop from any thread: a byte into a pipe whose reading end
// the loop polls beside the signal pipe, so the loop sleeps in poll() with no
// time limit of its own and wakes at once when a plug-in queues a call.
// POSIX only (wake_pipe_posix.cpp), like the signal pipe.
#pragma once

namespace kvhost {

class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int readFd() const { return m_fds[0]; }
  // Any thread; never blocks (a full pipe already holds a wake-up).
  void wake();
  // Empties the pipe before the loop looks at what woke it.
  void drain();

 private:
  int m_fds[2] = {-1, -1};
};

}  // namespace kvhost
