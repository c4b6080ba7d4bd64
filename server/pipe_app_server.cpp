#include "server/pipe_app_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <utility>

#include "plugin/log.h"

namespace {

const int kReadSize = 4096;

unsigned long threadNumber(thread_id_t thread) { return static_cast<unsigned long>(thread); }

}  // namespace

PipeAppServer::thread_data_t::~thread_data_t() {
  if (pipe) pipe_close(pipe);
}

PipeAppServer::PipeAppServer(const char* tag, const char* name)
    : m_tag(tag ? tag : ""),
      m_pipeName(name && *name ? name : "default"),
      m_acceptPipe(nullptr),
      m_acceptThread(0),
      m_cancel(nullptr),
      m_stopping(false) {
  __loginf("PipeAppServer() %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
}

PipeAppServer::~PipeAppServer() {
  __loginf("~PipeAppServer() %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  PipeAppServer::stop();
  pipe_cancel_close(m_cancel);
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
  m_stopping = true;
  // Every wait of the pipes ends from here on: in an open, a read, a write.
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

  // Take every communication thread over: from here on a thread that ends
  // does not find itself in the list and leaves its clean-up to us.
  std::vector<thread_id_t> threads;
  std::vector<thread_id_t> ended;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    threads.swap(m_threads);
    ended.swap(m_endedThreads);
  }
  if (!threads.empty()) wakeHandlers();
  // Last started first; each is released only after it has ended.
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    __loginf("Stopping communication thread %lu", threadNumber(*it));
    thread_join(*it);
    clearThreadData(*it);
  }
  for (thread_id_t thread : ended) thread_join(thread);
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
  if (m_stopping) return false;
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
    if (!m_stopping) __logerr("Server::do_accept() (pipe_accept) error=%d", errno);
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
    if (m_stopping) return false;
    std::string name = std::move(names.back());
    names.pop_back();
    __loginf("Server::do_accept() opening client pipe %s", name.c_str());
    // Waits at most kPipeOpenWaitMs for the client; pipe_open logs why a
    // name is skipped.
    __fullduplex_pipe_t* client = pipe_open(name.c_str(), m_cancel);
    if (client == nullptr) continue;
    __loginf("Server::do_accept() starting communication thread");
    if (!startCommunicationThread(client)) return false;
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
      if (!m_stopping) __logerr("Server::do_accept() (pipe_read) error=%d", errno);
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

bool PipeAppServer::startCommunicationThread(__fullduplex_pipe_t* pipe) {
  // Reclaims the threads of closed connections, so that they do not pile
  // up while the server runs.
  joinEndedThreads();

  std::unique_ptr<start_record_t> record(new start_record_t{this, pipe});
  int error = 0;
  thread_id_t thread = 0;
  {
    // The identifier is in the list before the new thread can look for it.
    std::lock_guard<std::mutex> lock(m_threadsLock);
    if (!m_stopping) {
      m_threads.reserve(m_threads.size() + 1);
      thread = thread_start(do_communication, record.get(), &error);
      if (thread != 0) {
        m_threads.push_back(thread);
        record.release();  // the new thread frees it
      }
    }
  }
  if (thread == 0) {
    pipe_close(pipe);
    if (m_stopping) return false;
    thread_log_create_error(error);
    __logerr("Server::startCommunicationThread() thread create error");
    return false;
  }
  return true;
}

void PipeAppServer::joinEndedThreads() {
  std::vector<thread_id_t> ended;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    ended.swap(m_endedThreads);
  }
  // They have left every locked section; joining waits at most for their
  // return.
  for (thread_id_t thread : ended) thread_join(thread);
}

thread_result_t KV_THREAD_CALL PipeAppServer::do_communication(void* startRecord) {
  std::unique_ptr<start_record_t> record(static_cast<start_record_t*>(startRecord));
  PipeAppServer* server = record->server;
  __fullduplex_pipe_t* pipe = record->pipe;
  record.reset();
  server->communicate(pipe);
  return 0;
}

void PipeAppServer::communicate(__fullduplex_pipe_t* pipe) {
  const thread_id_t self = thread_self();
  try {
    // Owns the connection from here on, whatever follows.
    std::unique_ptr<thread_data_t> data(new thread_data_t(pipe));
    data->handler.reset(createRequestHandler());
    RequestHandler* handler = data->handler.get();
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(m_threadDataLock);
      // Once stopping, stop() may have woken the handlers already: this
      // connection would never be woken.
      if (!m_stopping) {
        m_threadData[self] = std::move(data);
        registered = true;
      }
    }
    if (registered) serve(*handler, pipe);
    // Not registered: data closes the connection here, outside any lock.
  } catch (const std::exception& e) {
    __logerr("Server::do_communication() %s", e.what());
  } catch (...) {
    __logerr("Server::do_communication() unknown exception");
  }
  endCommunication(self);
}

void PipeAppServer::serve(RequestHandler& handler, __fullduplex_pipe_t* pipe) {
  char buffer[kReadSize];
  for (;;) {
    if (handler.needMoreData()) {
      int count = pipe_read(pipe, buffer, kReadSize, 0);
      __loginf("Server communication thread: received %d bytes", count);
      // During stop() the wait was ended on purpose: no message.
      if (count < 0) {
        if (!m_stopping)
          __logerr(
              "Server::do_communication() (read) failed, connection closed by client, error=%d",
              errno);
        return;
      }
      if (count == 0) {
        if (!m_stopping) __logerr("Server::do_communication() (read) connection closed");
        return;
      }
      if (!handler.processRequestBytes(buffer, static_cast<unsigned int>(count))) return;
      continue;
    }
    __loginf("Server communication thread: handling request");
    if (!handler.handleRequest()) return;
    if (!handler.hasResponse()) continue;
    std::string response = handler.getResponse();
    // A stopping exchange answers an empty text that nobody gave.
    if (m_stopping) return;
    __loginf("Server communication thread: has response [%s], len %d", response.c_str(),
             static_cast<int>(std::min<size_t>(response.size(), INT32_MAX)));
    if (!writeAll(pipe, response)) return;
    __loginf("Server communication thread: response sent");
  }
}

bool PipeAppServer::writeAll(__fullduplex_pipe_t* pipe, const std::string& response) {
  // At least one write, so that an empty response reports zero bytes and
  // ends the connection as a peer that has gone.
  size_t sent = 0;
  do {
    size_t left = response.size() - sent;
    int chunk = static_cast<int>(std::min<size_t>(left, INT32_MAX));
    int count = pipe_write(pipe, response.data() + sent, chunk, 0);
    if (count < 0) {
      if (!m_stopping)
        __logerr("Server::do_communication() Couldn't send message, error=%d", errno);
      return false;
    }
    if (count == 0) {
      if (!m_stopping) __logerr("Server::do_communication() (write) connection closed");
      return false;
    }
    sent += static_cast<size_t>(count);
  } while (sent < response.size());
  return true;
}

void PipeAppServer::endCommunication(thread_id_t self) {
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    auto it = std::find(m_threads.begin(), m_threads.end(), self);
    if (it != m_threads.end()) {
      m_threads.erase(it);
      m_endedThreads.push_back(self);
      own = true;
    }
  }
  // Not found: stop() took this thread over and cleans up after joining.
  if (own) clearThreadData(self);
}

void PipeAppServer::clearThreadData(thread_id_t threadId) {
  std::unique_ptr<thread_data_t> data;
  {
    std::lock_guard<std::mutex> lock(m_threadDataLock);
    auto it = m_threadData.find(threadId);
    if (it == m_threadData.end()) return;
    data = std::move(it->second);
    m_threadData.erase(it);
  }
  // The pipe is closed and the handler deleted outside the lock.
}
