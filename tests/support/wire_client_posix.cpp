// The wire client's POSIX twin: a blocking socket, poll for the time limits.
#include "tests/support/wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/loopback_address.h"

namespace testsupport {

WireClient::WireClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (m_fd < 0) return;
  sockaddr_in address = loopbackAddress(port);
  int rc;
  do {
    rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) close();
}

void WireClient::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void WireClient::abort() {
  if (m_fd < 0) return;
  linger hard = {1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close();
}

bool WireClient::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int WireClient::readSome(char* buffer, size_t size, int timeoutMs) {
  for (;;) {
    pollfd p = {m_fd, POLLIN, 0};
    int rc = ::poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return -1;
    ssize_t n = ::recv(m_fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<int>(n);
  }
}

bool WireClient::silentFor(int timeoutMs) {
  pollfd p = {m_fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace testsupport
