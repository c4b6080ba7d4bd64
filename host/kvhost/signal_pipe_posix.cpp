#include <fcntl.h>
#include <js/Interrupt.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "signal_pipe.h"

namespace kvhost {

namespace {
// Written by the handler, so a plain int: the one SignalPipe per process.
volatile int g_writeFd = -1;
std::atomic<JSContext*> g_interruptCx{nullptr};
}  // namespace

SignalPipe::SignalPipe() {
  if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("cannot create the signal pipe: ") + std::strerror(errno));
  g_writeFd = m_fds[1];
  struct sigaction action {};
  action.sa_handler = &SignalPipe::onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &m_oldInt);
  sigaction(SIGTERM, &action, &m_oldTerm);
  // A closed terminal: the page closes as on SIGTERM, so the servers take
  // their FIFOs with them instead of leaving them behind.
  sigaction(SIGHUP, &action, &m_oldHup);
  // A browser survives a client that hangs up mid-reply: the write fails
  // with EPIPE instead of killing the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &m_oldPipe);
}

SignalPipe::~SignalPipe() {
  g_interruptCx = nullptr;
  sigaction(SIGINT, &m_oldInt, nullptr);
  sigaction(SIGTERM, &m_oldTerm, nullptr);
  sigaction(SIGHUP, &m_oldHup, nullptr);
  sigaction(SIGPIPE, &m_oldPipe, nullptr);
  g_writeFd = -1;
  close(m_fds[0]);
  close(m_fds[1]);
}

void SignalPipe::onSignal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  if (g_writeFd >= 0) {
    // A full pipe already holds a pending signal; dropping this one is fine.
    ssize_t ignored = write(g_writeFd, &byte, 1);
    (void)ignored;
  }
  // Only sets flags the engine polls: no lock, safe in a handler.
  if (JSContext* cx = g_interruptCx.load()) JS_RequestInterruptCallbackCanWait(cx);
  errno = saved;
}

void SignalPipe::interruptScriptOf(JSContext* cx) { g_interruptCx = cx; }

int SignalPipe::take() {
  unsigned char bytes[16];
  int first = 0;
  ssize_t n;
  while ((n = read(m_fds[0], bytes, sizeof bytes)) > 0)
    if (!first) first = bytes[0];
  return first;
}

}  // namespace kvhost
