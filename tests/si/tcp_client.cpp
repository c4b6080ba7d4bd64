#include "tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds a socket to a free loopback port; -1 on failure.
int bindFree(int* port, bool listening) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(s, 4) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return s;
}

}  // namespace

TcpClient::TcpClient(int port) {
  m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return;
  timeval limit{5, 0};
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address = loopback(port);
  if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

TcpClient::~TcpClient() { close(); }

bool TcpClient::send(const std::string& bytes) {
  size_t sent = 0;
  while (m_socket >= 0 && sent < bytes.size()) {
    ssize_t n = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return m_socket >= 0;
}

std::string TcpClient::receive(size_t count) {
  std::string received;
  char buffer[4096];
  while (m_socket >= 0 && received.size() < count) {
    size_t want = std::min(sizeof buffer, count - received.size());
    ssize_t n = recv(m_socket, buffer, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

bool TcpClient::closedByServer() {
  char byte;
  for (;;) {
    ssize_t n = recv(m_socket, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
}

void TcpClient::close() {
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

int freeLoopbackPort() {
  int port = 0;
  int s = bindFree(&port, false);
  if (s < 0) return -1;
  ::close(s);
  return port;
}

PortBlocker::PortBlocker() { m_socket = bindFree(&m_port, true); }

PortBlocker::~PortBlocker() {
  if (m_socket >= 0) ::close(m_socket);
}
