#include "tests/support/port_blocker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_address.h"

namespace testsupport {

PortBlocker::PortBlocker() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    return;
  }
  m_socket = s;
  m_port = ntohs(address.sin_port);
}

PortBlocker::~PortBlocker() {
  if (m_socket >= 0) ::close(m_socket);
}

}  // namespace testsupport
