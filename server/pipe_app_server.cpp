#include "server/pipe_app_server.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "log/log.h"
#include "server/pipe_connection.h"

namespace {

const int kReadSize = 4096;

// How long the accepting thread pauses when the process or the system is
// short of descriptors or memory.
const int kAcceptPauseMs = 50;

bool shortOfResources(int error) {
#if defined(_WIN32)
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_NO_SYSTEM_RESOURCES ||
         error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_OUTOFMEMORY;
#else
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
#endif
}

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

bool PipeAppServer::makeAcceptPipe() {
  __loginf("Server: creating accepting pipe %s..", m_pipeName.c_str());
  __fullduplex_pipe_t* pipe = pipe_create(m_pipeName.c_str(), m_cancel);
  const int createError = errno;
  {
    std::lock_guard<std::mutex> lock(m_acceptPipeLock);
    m_acceptPipe = pipe;
  }
  if (pipe != nullptr) return true;
  __logerr("Error creating accepting pipe %s, error=%d", m_pipeName.c_str(), createError);
  errno = createError;
  return false;
}

bool PipeAppServer::serveOneClient() {
  if (m_connections.stopping()) return false;
  __fullduplex_pipe_t* pipe;
  {
    std::lock_guard<std::mutex> lock(m_acceptPipeLock);
    pipe = m_acceptPipe;  // start() made the first one
  }
  if (pipe == nullptr) {
    if (!makeAcceptPipe()) {
      const int error = errno;
      if (m_connections.stopping() || !shortOfResources(error)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
      return true;
    }
    std::lock_guard<std::mutex> lock(m_acceptPipeLock);
    pipe = m_acceptPipe;
  }

  __loginf("Server: accepting client connection..");
  if (pipe_accept(pipe, 0) < 0) {
    const int error = errno;
    closeAcceptPipe();
    // During stop() the wait was ended on purpose: no message.
    if (m_connections.stopping()) return false;
    // Someone removed the accepting FIFO: nobody could reach us any more.
    if (error == ENOENT) {
      __logerr("Server::do_accept() accepting pipe %s was removed, making it again",
               m_pipeName.c_str());
      return true;
    }
    // Another account may hold every descriptor for a while.
    if (shortOfResources(error)) {
      __logerr("Server::do_accept() (pipe_accept) error=%d, accepting again shortly", error);
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
      return true;
    }
    __logerr("Server::do_accept() (pipe_accept) error=%d", error);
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
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kConnectionDataWaitMs);
  // The entry goes at once: nobody joins this client's cycle any more (the
  // next client waits for the next one), so that a client that does not
  // finish holds up nobody but those that came in with it. A client that
  // opened the pair just before still finishes its handshake, and the end
  // of the stream is final: every client has closed its end.
  pipe_remove(pipe);
  for (;;) {
    // Each wait is short, so that the whole is bounded.
    int n = pipe_read(pipe, buffer, kReadSize, 1);
    if (n == -3) {
      if (Clock::now() < deadline) continue;
      // A client that keeps the pipe open without finishing holds nobody
      // else up: the names complete so far are served, the rest dropped.
      __logerr("Server::do_accept() connection data not complete within %d ms, client dropped",
               kConnectionDataWaitMs);
      size_t complete = data->rfind('\n');
      data->erase(complete == std::string::npos ? 0 : complete + 1);
      return true;
    }
    __loginf("Server::do_accept() read %d bytes", n);
    if (n == 0) return true;  // every client closed its end: data complete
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
