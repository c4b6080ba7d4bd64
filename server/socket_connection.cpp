#include "server/socket_connection.h"

namespace {

const ConnectionTexts kSocketTexts = {
    "Server::do_communication() (recv) failed, error=%d",
    "Server::do_communication() (recv) connection closed",
    "Couldn't send message, error=%d",
    "Server::do_communication() (send) connection closed",
    false,
};

}  // namespace

SocketConnection::~SocketConnection() {
  if (socket_valid(m_socket)) socket_close(m_socket);
}

long SocketConnection::readSome(char* buffer, size_t size) {
  return socket_recv(m_socket, buffer, size);
}

long SocketConnection::writeSome(const char* bytes, size_t size) {
  return socket_send(m_socket, bytes, size);
}

const ConnectionTexts& SocketConnection::texts() const { return kSocketTexts; }
