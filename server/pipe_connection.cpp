#include "server/pipe_connection.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

const ConnectionTexts kPipeTexts = {
    "Server::do_communication() (read) failed, connection closed by client, error=%d",
    "Server::do_communication() (read) connection closed",
    "Server::do_communication() Couldn't send message, error=%d",
    "Server::do_communication() (write) connection closed",
    true,
};

int chunk(size_t size) { return static_cast<int>(std::min<size_t>(size, INT_MAX)); }

}  // namespace

PipeConnection::PipeConnection(__fullduplex_pipe_t* pipe, pipe_cancel_t* reads,
                               pipe_cancel_t* writes)
    : m_pipe(pipe), m_reads(reads), m_writes(writes) {
  pipe_watch_writes(m_pipe, m_writes);
}

PipeConnection::~PipeConnection() { pipe_close(m_pipe); }

long PipeConnection::readSome(char* buffer, size_t size) {
  return pipe_read(m_pipe, buffer, chunk(size), 0);
}

long PipeConnection::writeSome(const char* bytes, size_t size) {
  return pipe_write(m_pipe, bytes, chunk(size), 0);
}

// Windows: the pipe calls keep their error in errno as well.
int PipeConnection::lastError() const { return errno; }

void PipeConnection::interrupt() {
  pipe_cancel_signal(m_reads);
  pipe_cancel_signal(m_writes);
}

const ConnectionTexts& PipeConnection::texts() const { return kPipeTexts; }
