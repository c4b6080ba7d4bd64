// Listens on a free loopback port for as long as it lives, as another
// program would, so that starting a server there fails.
#pragma once

namespace testsupport {

class PortBlocker {
 public:
  PortBlocker();
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  // 0 when no port could be held.
  int port() const { return m_port; }

 private:
  int m_socket = -1;  // a Winsock handle on Windows, small in practice
  int m_port = 0;
};

}  // namespace testsupport
