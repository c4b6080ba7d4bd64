// SocketConnection: a TCP client's socket as a Connection of the serve
// loop. Owns the socket and closes it when destroyed.
#pragma once

#include "server/connection.h"
#include "server/socket.h"

class SocketConnection : public Connection {
 public:
  explicit SocketConnection(socket_t socket) : m_socket(socket) {}
  ~SocketConnection() override;

  long readSome(char* buffer, size_t size) override;
  long writeSome(const char* bytes, size_t size) override;
  int lastError() const override { return socket_error(); }
  void interruptReads() override { socket_shutdown_read(m_socket); }
  void interrupt() override { socket_shutdown(m_socket); }
  const ConnectionTexts& texts() const override;

 private:
  const socket_t m_socket;
};
