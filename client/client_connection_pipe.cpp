// Connecting over pipes: the client's own FIFO pair, its name handed to the
// server on the accepting pipe, then the wait until the server has opened
// the pair. Every open is non-blocking and every wait has the time limit,
// so that an absent or busy server cannot hang the client.
#include <fcntl.h>
#include <poll.h>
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

// A missing accepting pipe means no server, unless the server is between
// two clients: it makes the pipe anew at once, or after at most the five
// seconds it waits for a client that never opens its pair. One that nobody
// reads for as long is left behind by a server that has gone: a running
// server reads it from the moment it is made.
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

}  // namespace

int ClientConnection::connectPipe(const char* name, int timeoutMs) {
  m_error.clear();
  if (m_read >= 0 || m_broken) return fail(KV_CLIENT_ERROR, "the client is connected already");
  int status = handOverFifos(name, timeoutMs);
  if (status != KV_CLIENT_OK) {
    // Nothing of a failed connect is left behind, on disk or open.
    closeDescriptors();
    m_fifos.reset();
  }
  return status;
}

int ClientConnection::handOverFifos(const char* name, int timeoutMs) {
  const std::string accepting = acceptingPipePath(name);
  m_peer = accepting;
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  const Clock::time_point missingDeadline =
      std::min(deadline, Clock::now() + std::chrono::milliseconds(kMissingPipeWaitMs));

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
