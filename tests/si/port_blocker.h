// Listens on a free loopback port for as long as it lives, so that starting
// a server there fails.
#pragma once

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
