// POSIX sockets (Linux; macOS lacks MSG_NOSIGNAL and SOCK_CLOEXEC).
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "log/log.h"
#include "server/socket.h"

void socket_library_start() {}
void socket_library_stop() {}

bool socket_valid(socket_t socket) { return socket >= 0; }

int socket_error() { return errno; }

std::string socket_resolve_error(int code) { return gai_strerror(code); }

socket_t socket_open(int family, int type, int protocol) {
#if defined(SOCK_CLOEXEC)
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
#else
  socket_t s = ::socket(family, type, protocol);
  if (s >= 0) fcntl(s, F_SETFD, FD_CLOEXEC);
  return s;
#endif
}

void socket_close(socket_t socket) {
  // Not retried on EINTR: on Linux the descriptor is gone either way, and a
  // second close could hit a descriptor someone else has opened since.
  ::close(socket);
}

void socket_shutdown(socket_t socket) { ::shutdown(socket, SHUT_RDWR); }

// Linux wakes a blocked recv with the end of the stream.
void socket_shutdown_read(socket_t socket) { ::shutdown(socket, SHUT_RD); }

void socket_listen_loopback6(socket_t, int) {}

void socket_reuse_address(socket_t socket) {
  int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    __logerr("Server::start() setsockopt(SO_REUSEADDR) error %d", errno);
}

socket_accept_failure_t socket_accept_failure(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return kAcceptBackOff;
    // Linux passes a pending connection's network errors on to accept.
    case ECONNABORTED:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ENETDOWN:
    case EPERM:
    case EAGAIN:
      return kAcceptRetry;
    default:
      return kAcceptFatal;
  }
}

socket_t socket_accept(socket_t listening) {
  // The peer's address is not used; the buffer is there for the call.
  for (;;) {
    unsigned char address[128] = {};
    socklen_t length = sizeof address;
#if defined(SOCK_CLOEXEC)
    int s = ::accept4(listening, reinterpret_cast<sockaddr*>(address), &length, SOCK_CLOEXEC);
#else
    int s = ::accept(listening, reinterpret_cast<sockaddr*>(address), &length);
    if (s >= 0) fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    if (s >= 0 || errno != EINTR) return s;
  }
}

long socket_recv(socket_t socket, void* buffer, size_t length) {
  for (;;) {
    ssize_t n = ::recv(socket, buffer, length, 0);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

long socket_send(socket_t socket, const void* bytes, size_t length) {
#if defined(MSG_NOSIGNAL)
  const int flags = MSG_NOSIGNAL;
#else
  const int flags = 0;
#endif
  for (;;) {
    ssize_t n = ::send(socket, bytes, length, flags);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}
