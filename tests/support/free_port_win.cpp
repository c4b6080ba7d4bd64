#include <winsock2.h>

#include "tests/support/free_port.h"

namespace testsupport {

int freePort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  if (s != INVALID_SOCKET) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
