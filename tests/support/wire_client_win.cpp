// The Windows twin of the wire client: Winsock, with WSAPoll for
// the time-limited reads. main() starts the socket library.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "tests/support/loopback_address.h"
#include "tests/support/wire_client.h"

namespace testsupport {
namespace {

// Socket handles are small numbers in practice; the header keeps an int.
SOCKET handleOf(int fd) { return static_cast<SOCKET>(fd); }

int pollReadable(int fd, int timeoutMs) {
  WSAPOLLFD p = {handleOf(fd), POLLRDNORM, 0};
  return WSAPoll(&p, 1, timeoutMs);
}

}  // namespace

WireClient::WireClient(int port) : m_fd(-1) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return;
  m_fd = static_cast<int>(s);
  sockaddr_in address = loopbackAddress(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

void WireClient::close() {
  if (m_fd >= 0) ::closesocket(handleOf(m_fd));
  m_fd = -1;
}

void WireClient::abort() {
  if (m_fd < 0) return;
  linger hard = {1, 0};
  ::setsockopt(handleOf(m_fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
               sizeof hard);
  close();
}

bool WireClient::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int piece = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20));
    int n = ::send(handleOf(m_fd), bytes.data() + sent, piece, 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int WireClient::readSome(char* buffer, size_t size, int timeoutMs) {
  if (pollReadable(m_fd, timeoutMs) <= 0) return -1;
  int n = ::recv(handleOf(m_fd), buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
  return n < 0 ? 0 : n;
}

bool WireClient::silentFor(int timeoutMs) { return pollReadable(m_fd, timeoutMs) == 0; }

}  // namespace testsupport
