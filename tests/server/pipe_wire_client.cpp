#include "tests/server/pipe_wire_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

int remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A FIFO's writing end once it has a reader: the open is retried while
// there is none (ENXIO) or the FIFO is not there yet (ENOENT).
int openWriterWithin(const std::string& path, Clock::time_point deadline) {
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO && errno != ENOENT && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A server that closes early must fail the write, not end the test
// process: the calling thread keeps SIGPIPE blocked and takes back the one
// a failed write raised.
void takeBackBrokenPipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec none = {0, 0};
  sigtimedwait(&set, nullptr, &none);
}

bool writeAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd p = {fd, POLLOUT, 0};
    int rc = ::poll(&p, 1, remaining(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EPIPE) takeBackBrokenPipeSignal();
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void closeFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

bool makeFifoPair(const std::string& path) {
  return ::mkfifo((path + ".1").c_str(), 0600) == 0 && ::mkfifo((path + ".2").c_str(), 0600) == 0;
}

bool pathExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool AcceptingPipe::open(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  m_write = openWriterWithin(m_name + ".1", deadline);
  if (m_write < 0) return false;
  m_read = ::open((m_name + ".2").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return m_read >= 0;
}

bool AcceptingPipe::write(const std::string& data) {
  return writeAll(m_write, data, Clock::now() + std::chrono::seconds(10));
}

void AcceptingPipe::close() {
  closeFd(&m_write);
  closeFd(&m_read);
}

bool AcceptingPipe::handOver(const std::string& data, int timeoutMs) {
  bool ok = open(timeoutMs) && write(data);
  close();
  return ok;
}

PipeWireClient::PipeWireClient(std::string path) : m_path(std::move(path)) { makeFifoPair(m_path); }

PipeWireClient::~PipeWireClient() {
  close();
  ::unlink((m_path + ".1").c_str());
  ::unlink((m_path + ".2").c_str());
}

bool PipeWireClient::connect(const std::string& acceptName, int timeoutMs) {
  AcceptingPipe accepting(acceptName);
  return accepting.handOver(m_path + "\n", timeoutMs) && open(timeoutMs);
}

bool PipeWireClient::open(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (m_read < 0) m_read = ::open((m_path + ".1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_read < 0) return false;
  // Succeeds once the server reads path.2, which it opens after path.1.
  if (m_write < 0) m_write = openWriterWithin(m_path + ".2", deadline);
  return m_write >= 0;
}

bool PipeWireClient::send(const std::string& bytes) {
  return writeAll(m_write, bytes, Clock::now() + std::chrono::seconds(10));
}

std::string PipeWireClient::receive(size_t count, int timeoutMs) {
  std::string data;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (data.size() < count) {
    pollfd p = {m_read, POLLIN, 0};
    int rc = ::poll(&p, 1, remaining(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    ssize_t n = ::read(m_read, buffer, std::min(sizeof buffer, count - data.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

bool PipeWireClient::closedByPeer(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    pollfd p = {m_read, POLLIN, 0};
    int rc = ::poll(&p, 1, remaining(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    ssize_t n = ::read(m_read, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == 0;
  }
}

void PipeWireClient::close() {
  closeFd(&m_read);
  closeFd(&m_write);
}

}  // namespace servertest
