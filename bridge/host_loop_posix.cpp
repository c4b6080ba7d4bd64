#include "bridge/host_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <string>

#include "bridge/bridge.h"
#include "bridge/framing.h"
#include "plugin/log.h"

namespace {

// After each event while a server runs, the loop polls without sleeping for
// this long before it blocks: the extension's answer, or a waiting client's
// next request, usually comes within a millisecond, and a thread woken from
// sleep adds a good part of that again to each round trip. An idle bridge
// sleeps: without events there is nothing to spin after.
constexpr auto kBusySpin = std::chrono::microseconds(1000);

// Written by the relay's announcement (server threads) and by the signal
// handler; read by the loop. Both writers only write one byte.
int gWakeWrite = -1;
volatile sig_atomic_t gEndRequested = 0;

void wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up: dropping this one loses nothing.
  [[maybe_unused]] ssize_t ignored = write(gWakeWrite, &byte, 1);
}

void onEndSignal(int) {
  gEndRequested = 1;
  const int saved = errno;
  wake();
  errno = saved;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int runHost(int inFd, int outFd) {
  int wakePipe[2];
  if (pipe(wakePipe) != 0) {
    __logerr("kvbridge: cannot create the wake-up pipe");
    return 1;
  }
  for (int fd : wakePipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  gWakeWrite = wakePipe[1];

  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  // A browser that went away shows as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);

  bool outputBroken = false;
  int status = 0;
  {
    Bridge bridge(
        [&](const std::string& json) {
          if (!outputBroken && !writeAll(outFd, frameMessage(json))) {
            __logerr("kvbridge: the browser stopped reading (%s)", std::strerror(errno));
            outputBroken = true;
          }
        },
        wake);
    MessageReader reader(kIncomingMessageLimit);
    std::string payload;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      if (gEndRequested) {
        __loginf("kvbridge: asked to end");
        break;
      }
      if (outputBroken) {
        status = 1;
        break;
      }
      pollfd fds[2] = {{inFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
      int ready = 0;
      if (bridge.awaitingResults() || bridge.relay().serving()) {
        const auto start = std::chrono::steady_clock::now();
        while ((ready = poll(fds, 2, 0)) == 0 &&
               std::chrono::steady_clock::now() - start < kBusySpin) {
        }
      }
      if (ready == 0 && poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        __logerr("kvbridge: poll failed (%s)", std::strerror(errno));
        status = 1;
        break;
      }
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(wakePipe[0], drain, sizeof drain) > 0) {
        }
        bridge.deliverRequests();
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(inFd, &buffer[0], buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          if (reader.midMessage()) __logerr("kvbridge: the input ended inside a message");
          __loginf("kvbridge: the browser closed the channel");
          break;
        }
        reader.feed(buffer.data(), static_cast<size_t>(n));
        uint64_t declared;
        for (;;) {
          const MessageReader::Next next = reader.next(&payload, &declared);
          if (next == MessageReader::Next::None) break;
          if (next == MessageReader::Next::Oversized) {
            bridge.handleOversized(declared);
          } else {
            bridge.handleMessage(payload);
          }
        }
      }
    }
    // Servers stop (their FIFOs go) before the wake-up pipe closes: a late
    // announcement still finds it open.
    bridge.shutdown();
  }
  gWakeWrite = -1;
  close(wakePipe[0]);
  close(wakePipe[1]);
  return status;
}
