// PipeConnection: a client pipe as a Connection of the serve loop. Owns the
// pipe and closes it when destroyed. Reads watch the server's cancel
// channel, writes a channel of their own, so that a stop can end the reads
// first and the writes only when time is up; both channels are the
// server's and outlive the connection.
#pragma once

#include "server/connection.h"
#include "server/pipe.h"

class PipeConnection : public Connection {
 public:
  PipeConnection(__fullduplex_pipe_t* pipe, pipe_cancel_t* reads, pipe_cancel_t* writes);
  ~PipeConnection() override;

  long readSome(char* buffer, size_t size) override;
  long writeSome(const char* bytes, size_t size) override;
  int lastError() const override;
  void interruptReads() override { pipe_cancel_signal(m_reads); }
  void interrupt() override;
  const ConnectionTexts& texts() const override;

 private:
  __fullduplex_pipe_t* const m_pipe;
  pipe_cancel_t* const m_reads;
  pipe_cancel_t* const m_writes;
};
