// A client of the pipe server that knows only the Windows handshake, in
// steps a test can take one by one: make its own named pipe, write its name
// to the accepting pipe and close, wait for the server to connect, then send
// requests and read replies. Every wait has a time limit.
#pragma once

#include <windows.h>

#include <string>

namespace servertest {

// A pipe name of the test's own in the local namespace.
std::string uniquePipeName(const char* label);

// Connects to the accepting pipe (retrying while it does not exist between
// two clients, or is busy), writes the data and closes; false on time-out
// or another error, which goes to *error when given (WAIT_TIMEOUT for the
// time-out).
bool handOverConnectionData(const std::string& acceptName, const std::string& data,
                            int timeoutMs = 10000, unsigned long* error = nullptr);

class NamedPipeClient {
 public:
  // Makes the client's own pipe, waiting for the server.
  explicit NamedPipeClient(const char* label);
  ~NamedPipeClient();
  NamedPipeClient(const NamedPipeClient&) = delete;
  NamedPipeClient& operator=(const NamedPipeClient&) = delete;

  const std::string& name() const { return m_name; }
  bool made() const { return m_pipe != INVALID_HANDLE_VALUE; }

  // Waits until the server has connected to the client's pipe.
  bool awaitServer(int timeoutMs = 10000);
  // The handshake in one step.
  bool connect(const std::string& acceptName, int timeoutMs = 10000);

  bool send(const std::string& bytes, int timeoutMs = 10000);
  // Exactly count bytes unless the stream ends or the time runs out.
  std::string receive(size_t count, int timeoutMs = 10000);
  // True when the server closes the connection within the time; bytes that
  // did arrive go to *extra.
  bool closedByPeer(int timeoutMs = 10000, std::string* extra = nullptr);
  void close();

 private:
  // One overlapped read or write with a time limit: the count, or -1 at the
  // end of the stream or on error, or -3 on time-out.
  long transfer(void* buffer, DWORD size, bool writing, int timeoutMs);

  std::string m_name;
  HANDLE m_pipe = INVALID_HANDLE_VALUE;
  HANDLE m_event = nullptr;
};

}  // namespace servertest
