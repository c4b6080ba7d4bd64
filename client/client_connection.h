// One connection to the plug-in's server, TCP or pipes: sends a request,
// reads its reply by the reply's own JSON framing, and keeps the reason of
// the last failure. After a failure other than a refused request text the
// connection is unusable (a late reply could be taken for the next one).
// client_connection.cpp holds the request, the framing and the deadlines;
// its twins client_connection_posix.cpp and client_connection_win.cpp
// connect, hand the pipe over, send and read.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "client/json_text_framer.h"
#include "client/private_fifos.h"

class ClientConnection {
 public:
  using Clock = std::chrono::steady_clock;

  ClientConnection() = default;
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // The connect steps; each answers a kv_client_status.
  int connectTcp(int port, int timeoutMs);
  int connectPipe(const char* name, int timeoutMs);

  // One request and its reply; a kv_client_status.
  int request(const std::string& text, std::string* reply, int timeoutMs);

  const std::string& error() const { return m_error; }

  // Replies longer than this many bytes end the request with
  // KV_CLIENT_TOO_LARGE; 0: no limit.
  void setMaxReply(size_t bytes) { m_maxReply = bytes; }

  // Safe in a signal handler.
  void removeFifos() noexcept;

  // A deadline timeoutMs from now; far away for no limit.
  static Clock::time_point deadlineIn(int timeoutMs);
  // Milliseconds left until the deadline for poll(), at least 0.
  static int millisecondsUntil(Clock::time_point deadline);

 private:
  // Records the failure and answers its status.
  int fail(int status, const std::string& message);
  int receiveReply(std::string* reply, Clock::time_point deadline);

  // The platform's twin.
  int openTcp(int port, int timeoutMs);
  int handOverFifos(const char* name, int timeoutMs);
  int sendAll(const std::string& text, Clock::time_point deadline);
  // What has arrived, waiting until the deadline: KV_CLIENT_OK with *count
  // bytes in buffer, 0 at the end of the stream; else a failure's status.
  int readSome(char* buffer, size_t size, size_t* count, Clock::time_point deadline);
  void closeDescriptors();

  int m_read = -1;   // TCP: the socket; pipes: <fifos>.1
  int m_write = -1;  // TCP: the same socket; pipes: <fifos>.2
  bool m_socket = false;
  bool m_broken = false;
  int m_brokenStatus = 0;
  std::string m_peer;      // for messages: "127.0.0.1:4711" or the pipe's path
  std::string m_leftover;  // bytes that followed the last reply
  std::string m_error;
  size_t m_maxReply = 0;
  std::unique_ptr<PrivateFifos> m_fifos;
  JsonTextFramer m_framer;
};
