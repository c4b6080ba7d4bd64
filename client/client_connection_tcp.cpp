// Connecting over TCP to the server's port on the IPv4 loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/client_connection.h"
#include "client/kvclient.h"

int ClientConnection::connectTcp(int port, int timeoutMs) {
  m_error.clear();
  if (m_read >= 0 || m_broken) return fail(KV_CLIENT_ERROR, "the client is connected already");
  m_peer = "127.0.0.1:" + std::to_string(port);
  if (port < 1 || port > 65535)
    return fail(KV_CLIENT_ERROR, std::to_string(port) + " is not a port number (1-65535)");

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
