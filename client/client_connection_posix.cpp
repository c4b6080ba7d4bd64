// ClientConnection on POSIX: a loopback TCP socket, or the client's own
// FIFO pair whose name goes to the server on the accepting pipe, after which
// the server opens the pair. Every open is non-blocking and every wait has
// the time limit, so that an absent or busy server cannot hang the client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "client/client_connection.h"
#include "client/kvclient.h"
#include "client/pipe_path.h"

namespace {

// Without a time limit, a missing or unread accepting pipe means no server
// after this long: a busy server makes the pipe anew at once, or after at
// most the five seconds it waits for a client that never opens its pair.
// With a limit, the limit alone decides, so that a busy server is waited for.
const int kMissingPipeWaitMs = 6000;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

int openFifo(const std::string& path, int mode) {
  for (;;) {
    int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool isFifo(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// A short pause between two tries, longer as the tries go on.
void pause(int* pauseUs) {
  std::this_thread::sleep_for(std::chrono::microseconds(*pauseUs));
  *pauseUs = std::min(*pauseUs * 2, 10000);
}

// A write to a FIFO whose reader has gone raises SIGPIPE, which would end
// the program that uses this library: the signal is blocked around the
// write and one it raised is taken back.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
  }
  ~BrokenPipeGuard() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  void takeBack() {
    timespec none = {0, 0};
    while (sigtimedwait(&m_set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t m_set;
  sigset_t m_previous;
};

}  // namespace

int ClientConnection::handOverFifos(const char* name, int timeoutMs) {
  const std::string accepting = acceptingPipePath(name);
  m_peer = accepting;
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  const Clock::time_point missingDeadline =
      timeoutMs > 0 ? deadline : Clock::now() + std::chrono::milliseconds(kMissingPipeWaitMs);

  m_fifos.reset(new PrivateFifos());
  std::string error;
  if (!m_fifos->make(&error)) return fail(KV_CLIENT_ERROR, error);
  // Our reading end first: the server's open for writing needs a reader.
  m_read = openFifo(m_fifos->path1(), O_RDONLY);
  if (m_read < 0)
    return fail(KV_CLIENT_ERROR, "cannot open " + m_fifos->path1() + ": " + std::strerror(errno));

  // The accepting pipe: its first FIFO once the server reads it.
  Descriptor toServer;
  int pauseUs = 200;
  for (;;) {
    toServer.reset(openFifo(accepting + ".1", O_WRONLY));
    if (toServer.get() >= 0) break;
    const int reason = errno;
    const Clock::time_point now = Clock::now();
    if (reason == ENOENT && now >= missingDeadline)
      return fail(KV_CLIENT_NO_SERVER,
                  "no pipe server at " + accepting + " (" + accepting + ".1 does not exist)");
    if (reason == ENXIO && now >= missingDeadline)
      return fail(KV_CLIENT_NO_SERVER, "no pipe server reads " + accepting +
                                           ".1 (a server that has gone left it behind)");
    if (reason != ENOENT && reason != ENXIO)
      return fail(KV_CLIENT_ERROR,
                  "cannot open " + accepting + ".1: " + std::string(std::strerror(reason)));
    pause(&pauseUs);
  }
  if (!isFifo(toServer.get())) return fail(KV_CLIENT_ERROR, accepting + ".1 is not a FIFO");
  // Kept open until the server has connected: a server that opens its
  // writing end blocking waits for this reader.
  Descriptor fromServer(openFifo(accepting + ".2", O_RDONLY));

  // The connection data: the pair's name on a line of its own.
  const std::string data = m_fifos->name() + "\n";
  m_write = toServer.get();
  int status = sendAll(data, deadline);
  m_write = -1;
  if (status == KV_CLIENT_CLOSED)
    return fail(KV_CLIENT_NO_SERVER, "the pipe server at " + accepting + " closed the handshake");
  if (status != KV_CLIENT_OK) return status;
  toServer.reset(-1);

  // The server opens our pair: our writing end opens once it reads.
  pauseUs = 200;
  for (;;) {
    m_write = openFifo(m_fifos->path2(), O_WRONLY);
    if (m_write >= 0) break;
    if (errno != ENXIO)
      return fail(KV_CLIENT_ERROR, "cannot open " + m_fifos->path2() + ": " + std::strerror(errno));
    if (Clock::now() >= deadline)
      return fail(KV_CLIENT_NO_SERVER,
                  "the pipe server at " + accepting + " did not connect to " + m_fifos->name());
    pause(&pauseUs);
  }
  m_socket = false;
  return KV_CLIENT_OK;
}

void ClientConnection::closeDescriptors() {
  if (m_read >= 0) ::close(m_read);
  if (m_write >= 0 && m_write != m_read) ::close(m_write);
  m_read = m_write = -1;
}

void ClientConnection::removeFifos() noexcept {
  if (m_fifos) m_fifos->remove();
}

int ClientConnection::openTcp(int port, int timeoutMs) {

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(KV_CLIENT_ERROR, std::string("socket: ") + std::strerror(errno));
  m_read = m_write = fd;
  m_socket = true;

  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      const Clock::time_point deadline = deadlineIn(timeoutMs);
      for (;;) {
        pollfd p = {fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
          closeDescriptors();
          return fail(KV_CLIENT_TIMEOUT, "timed out connecting to " + m_peer);
        }
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        break;
      }
    }
  }
  if (error != 0) {
    closeDescriptors();
    if (error == ECONNREFUSED) return fail(KV_CLIENT_NO_SERVER, "no server listens on " + m_peer);
    return fail(KV_CLIENT_ERROR, "cannot connect to " + m_peer + ": " + std::strerror(error));
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return KV_CLIENT_OK;
}

int ClientConnection::sendAll(const std::string& text, Clock::time_point deadline) {
  BrokenPipeGuard guard;
  size_t sent = 0;
  while (sent < text.size()) {
    pollfd p = {m_write, POLLOUT, 0};
    int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(KV_CLIENT_ERROR, std::string("poll: ") + std::strerror(errno));
    if (ready == 0) return fail(KV_CLIENT_TIMEOUT, "timed out sending the request to " + m_peer);
    ssize_t n = m_socket ? ::send(m_write, text.data() + sent, text.size() - sent, MSG_NOSIGNAL)
                         : ::write(m_write, text.data() + sent, text.size() - sent);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE) guard.takeBack();
      if (errno == EPIPE || errno == ECONNRESET)
        return fail(KV_CLIENT_CLOSED, "the server closed the connection (" + m_peer + ")");
      return fail(KV_CLIENT_ERROR, std::string("write: ") + std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }
  return KV_CLIENT_OK;
}

int ClientConnection::readSome(char* buffer, size_t size, size_t* count,
                               Clock::time_point deadline) {
  for (;;) {
    pollfd p = {m_read, POLLIN, 0};
    int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(KV_CLIENT_ERROR, std::string("poll: ") + std::strerror(errno));
    if (ready == 0)
      return fail(KV_CLIENT_TIMEOUT, "timed out waiting for the reply from " + m_peer);
    ssize_t n = ::read(m_read, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A reset ends the stream as a close does.
    if (n < 0 && errno == ECONNRESET) n = 0;
    if (n < 0) return fail(KV_CLIENT_ERROR, std::string("read: ") + std::strerror(errno));
    *count = static_cast<size_t>(n);
    return KV_CLIENT_OK;
  }
}
