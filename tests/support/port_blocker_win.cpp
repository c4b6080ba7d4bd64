// The Windows twin: Winsock; main() starts the socket library.
#include <winsock2.h>

#include "tests/support/loopback_address.h"
#include "tests/support/port_blocker.h"

namespace testsupport {

PortBlocker::PortBlocker() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address = loopbackAddress(0);
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(s);
    return;
  }
  m_socket = static_cast<int>(s);
  m_port = ntohs(address.sin_port);
}

PortBlocker::~PortBlocker() {
  if (m_socket >= 0) ::closesocket(static_cast<SOCKET>(m_socket));
}

}  // namespace testsupport
