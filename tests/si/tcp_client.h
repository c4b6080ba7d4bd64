// A client that knows only the wire protocol: a loopback TCP connection that
// sends bytes and reads replies, with a receive time limit so that a missing
// reply fails the test instead of hanging it.
#pragma once

#include <string>

class TcpClient {
 public:
  explicit TcpClient(int port);  // connects to 127.0.0.1:port
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connected() const { return m_socket >= 0; }
  bool send(const std::string& bytes);
  // Reads until `count` bytes arrived; fewer when the connection ended or
  // nothing came for a few seconds.
  std::string receive(size_t count);
  // True when the server closed the connection (end of stream or reset)
  // within a few seconds, with no further bytes.
  bool closedByServer();
  void close();

 private:
  int m_socket = -1;
};

// A loopback port that was free a moment ago.
int freeLoopbackPort();

// Listens on a free loopback port for as long as it lives, so that starting
// a server there fails.
class PortBlocker {
 public:
  PortBlocker();
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  int port() const { return m_port; }

 private:
  int m_socket = -1;
  int m_port = 0;
};
