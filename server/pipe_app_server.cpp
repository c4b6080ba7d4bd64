#include "server/pipe_app_server.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "log/log.h"
#include "server/pipe_connection.h"

namespace {

const int kReadSize = 4096;

unsigned long threadNumber(thread_id_t thread) { return static_cast<unsigned long>(thread); }

}  // namespace

PipeAppServer::PipeAppServer(const char* tag, const char* name, ServerHooks hooks)
    : m_tag(tag ? tag : ""),
      m_pipeName(name && *name ? name : "default"),
      m_acceptPipe(nullptr),
      m_acceptThread(0),
      m_cancel(nullptr),
      m_writeCancel(nullptr),
      m_connections(std::move(hooks), true) {
  __loginf("PipeAppServer() %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
}

PipeAppServer::~PipeAppServer() {
  __loginf("~PipeAppServer() %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  stop();
  pipe_cancel_close(m_cancel);
  pipe_cancel_close(m_writeCancel);
}

thread_id_t PipeAppServer::getAcceptingThread() { return m_acceptThread; }

std::vector<std::string> PipeAppServer::parseConnectionData(const std::string& data) {
  std::vector<std::string> names;
  size_t position = 0;
  while (position < data.size()) {
    size_t end = data.find('\n', position);
    if (end == std::string::npos) end = data.size();
    if (end > position) names.push_back(data.substr(position, end - position));
    position = end + 1;
  }
  return names;
}

void PipeAppServer::stop() {
  m_connections.setStopping();
  // Every wait of the pipes but the answers' writes ends from here on: in
  // an open, a read, an accept.
  pipe_cancel_signal(m_cancel);

  // The accepting thread ends first, so that no connection is added while
  // the others are taken over.
  if (m_acceptThread != 0) {
    __loginf("Server::stop() Stopping accepting thread %lu..", threadNumber(m_acceptThread));
    thread_join(m_acceptThread);
    m_acceptThread = 0;
  }
  // Removes the accepting FIFOs if the thread left them behind.
  closeAcceptPipe();
  m_connections.stopAll();
}

bool PipeAppServer::startAcceptingThread() {
  m_acceptThread = thread_create(do_accept, this);
  if (m_acceptThread == 0) {
    __logerr("Server::startAcceptingThread failed");
    return false;
  }
  return true;
}

thread_result_t KV_THREAD_CALL PipeAppServer::do_accept(void* server) {
  static_cast<PipeAppServer*>(server)->acceptLoop();
  return 0;
}

void PipeAppServer::acceptLoop() {
  // No exception may end the process from a thread of the browser's.
  try {
    while (serveOneClient()) {
    }
  } catch (const std::exception& e) {
    __logerr("Server::do_accept() %s", e.what());
  } catch (...) {
    __logerr("Server::do_accept() unknown exception");
  }
  closeAcceptPipe();
}

bool PipeAppServer::serveOneClient() {
  if (m_connections.stopping()) return false;
  __loginf("Server: creating accepting pipe %s..", m_pipeName.c_str());
  __fullduplex_pipe_t* pipe = pipe_create(m_pipeName.c_str(), m_cancel);
  const int createError = errno;
  {
    std::lock_guard<std::mutex> lock(m_acceptPipeLock);
    m_acceptPipe = pipe;
  }
  if (pipe == nullptr) {
    __logerr("Error creating accepting pipe %s, error=%d", m_pipeName.c_str(), createError);
    return false;
  }

  __loginf("Server: accepting client connection..");
  if (pipe_accept(pipe, 0) < 0) {
    // During stop() the wait was ended on purpose: no message.
    if (!m_connections.stopping()) __logerr("Server::do_accept() (pipe_accept) error=%d", errno);
    closeAcceptPipe();
    return false;
  }
  __loginf("Server: client connection established");

  std::string data;
  bool tooLong = false;
  if (!readConnectionData(pipe, &data, &tooLong)) {
    closeAcceptPipe();
    return false;
  }
  // The FIFOs go before the client pipes are opened: the client waits for
  // that, and the next client finds no pipe until the next cycle.
  closeAcceptPipe();
  if (tooLong) return true;

  std::vector<std::string> names = parseConnectionData(data);
  // Last first; each name has its own connection.
  while (!names.empty()) {
    if (m_connections.stopping()) return false;
    std::string name = std::move(names.back());
    names.pop_back();
    __loginf("Server::do_accept() opening client pipe %s", name.c_str());
    // Waits at most kPipeOpenWaitMs for the client; pipe_open logs why a
    // name is skipped.
    __fullduplex_pipe_t* client = pipe_open(name.c_str(), m_cancel);
    if (client == nullptr) continue;
    __loginf("Server::do_accept() starting communication thread");
    std::unique_ptr<Connection> connection(new PipeConnection(client, m_cancel, m_writeCancel));
    if (!m_connections.startCommunicationThread(std::move(connection))) return false;
  }
  return true;
}

bool PipeAppServer::readConnectionData(__fullduplex_pipe_t* pipe, std::string* data,
                                       bool* tooLong) {
  char buffer[kReadSize];
  // The end of the stream means only that no writer is there right now: a
  // client may have opened the pair just before. Once the entry is gone
  // nobody can join any more, so a second end of the stream is final.
  bool removed = false;
  for (;;) {
    int n = pipe_read(pipe, buffer, kReadSize, 0);
    __loginf("Server::do_accept() read %d bytes", n);
    if (n == 0) {
      if (removed) return true;  // every client closed its end: data complete
      pipe_remove(pipe);
      removed = true;
      continue;
    }
    if (n < 0) {
      if (!m_connections.stopping()) __logerr("Server::do_accept() (pipe_read) error=%d", errno);
      return false;
    }
    // One client must not hold the accepting pipe, or the browser's memory,
    // for all others.
    if (data->size() + static_cast<size_t>(n) > kMaxConnectionData) {
      __logerr("Server::do_accept() connection data longer than %zu bytes, client ignored",
               kMaxConnectionData);
      *tooLong = true;
      return true;
    }
    data->append(buffer, static_cast<size_t>(n));
  }
}

void PipeAppServer::closeAcceptPipe() {
  __fullduplex_pipe_t* pipe;
  {
    std::lock_guard<std::mutex> lock(m_acceptPipeLock);
    pipe = m_acceptPipe;
    m_acceptPipe = nullptr;
  }
  // Closing logs and removes files: outside the lock.
  if (pipe) pipe_close(pipe);
}
