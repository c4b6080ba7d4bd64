// A client that knows only the wire protocol: a blocking loopback TCP
// connection with time-limited reads, as an outside program would use it.
#pragma once

#include <string>

#include "tests/support/free_port.h"
#include "tests/support/open_descriptors.h"

namespace testsupport {

class WireClient {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked.
  explicit WireClient(int port);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return m_fd >= 0; }

  // Writes all of the bytes; false on error.
  bool send(const std::string& bytes);

  // Reads exactly count bytes unless the stream ends, an error occurs or
  // the time runs out; answers what arrived.
  std::string receive(size_t count, int timeoutMs = 10000);

  // True when the server closes the connection within the time, with
  // nothing (more) written to it; bytes that did arrive go to *extra.
  bool closedByPeer(int timeoutMs = 10000, std::string* extra = nullptr);

  // True when nothing arrives within the time (the connection stays open).
  bool silentFor(int timeoutMs);

  // Closes at once with a reset instead of an orderly end.
  void abort();
  void close();

 private:
  // The twins' (wire_client_posix.cpp, wire_client_win.cpp): up to size
  // bytes within the time; 0 at the end of the stream (a reset too), -1
  // when nothing came in time.
  int readSome(char* buffer, size_t size, int timeoutMs);

  int m_fd;
};

}  // namespace testsupport
