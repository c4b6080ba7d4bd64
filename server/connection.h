// Connection: one client's byte stream as the serve loop of
// ConnectionThreads sees it, whatever the transport. Each adapter
// (server/socket_connection.h, server/pipe_connection.h) owns its endpoint
// and closes it when destroyed.
//
// readSome, writeSome and lastError are called by the connection's own
// communication thread only; interruptReads and interrupt by the thread
// that stops the server, while the owner may be blocked in a call.
#pragma once

#include <cstddef>

// The texts a transport logs when its stream ends or fails; each takes the
// transport's error code where it has a %d.
struct ConnectionTexts {
  const char* readFailed;   // a read error, with the error code
  const char* readClosed;   // the end of the stream
  const char* writeFailed;  // a write error, with the error code
  const char* writeClosed;  // a write that moved nothing
  // The pipe transport also logs each step of the loop (received bytes,
  // handling, response) as information.
  bool traceSteps;
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // Waits for bytes and reads up to size of them: the count, 0 at the end of
  // the stream, negative on failure (lastError() tells why).
  virtual long readSome(char* buffer, size_t size) = 0;
  // Writes some of the bytes: the count (at most size), 0 when the peer has
  // gone, negative on failure.
  virtual long writeSome(const char* bytes, size_t size) = 0;
  // The error code of the last failed call on this thread.
  virtual int lastError() const = 0;

  // Ends the current and every later read at once (as the end of the
  // stream or a failure); writes go on.
  virtual void interruptReads() = 0;
  // Ends every current and later wait, reads and writes.
  virtual void interrupt() = 0;

  virtual const ConnectionTexts& texts() const = 0;
};
