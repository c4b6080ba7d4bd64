#include <winsock2.h>

#include "tests/support/free_port.h"
#include "tests/support/loopback_address.h"

namespace testsupport {

int freePort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  if (s != INVALID_SOCKET) {
    sockaddr_in address = loopbackAddress(0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      int length = sizeof address;
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
      port = ntohs(address.sin_port);
    }
    ::closesocket(s);
  }
  WSACleanup();
  return port;
}

}  // namespace testsupport
