#include "server/tcp_app_server.h"

#if !defined(_WIN32)
#include <netdb.h>  // Windows: getaddrinfo comes with server/socket.h
#endif

#include <algorithm>
#include <exception>
#include <utility>

#include "plugin/log.h"

namespace {

const int kBacklog = 10;
const size_t kReadSize = 4096;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

TCPAppServer::thread_data_t::~thread_data_t() {
  if (socket_valid(socket)) socket_close(socket);
}

TCPAppServer::TCPAppServer(int port)
    : m_port(port), m_listenSocket(kInvalidSocket), m_acceptThread(0), m_stopping(false) {
  socket_library_start();
}

TCPAppServer::~TCPAppServer() {
  TCPAppServer::stop();
  socket_library_stop();
}

thread_id_t TCPAppServer::getAcceptingThread() { return m_acceptThread; }

bool TCPAppServer::start() {
  if (m_stopping) return false;
  // getaddrinfo takes the port as text and wraps numbers beyond 16 bits
  // (70000 becomes 4464), and 0 asks for any port: neither is the port
  // page script asked for.
  if (m_port < 1 || m_port > 65535) {
    __logerr("Server::start() port %d is not a port number (1-65535)", m_port);
    return false;
  }

  addrinfo hints = {};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = 0;
  const std::string service = std::to_string(m_port);

  addrinfo* resolved = nullptr;
  int code = getaddrinfo("localhost", service.c_str(), &hints, &resolved);
  if (code != 0) {
    __logerr("Server::start() error (getaddrinfo) %s", socket_resolve_error(code).c_str());
    return false;
  }
  std::unique_ptr<addrinfo, AddressListDeleter> addresses(resolved);

  int error = 0;
  for (addrinfo* entry = addresses.get(); entry != nullptr; entry = entry->ai_next) {
    m_listenSocket = socket_open(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (!socket_valid(m_listenSocket)) {
      error = socket_error();
      continue;
    }
    if (::bind(m_listenSocket, entry->ai_addr, entry->ai_addrlen) == 0) break;
    error = socket_error();
    socket_close(m_listenSocket);
    m_listenSocket = kInvalidSocket;  // never closed twice
  }
  if (!socket_valid(m_listenSocket)) {
    __logerr("Sever::start() couldn't create/bind socket, error %d", error);
    return false;
  }
  if (::listen(m_listenSocket, kBacklog) != 0) {
    __logerr("Server::start() listen() error %d", socket_error());
    socket_close(m_listenSocket);
    m_listenSocket = kInvalidSocket;
    return false;
  }
  socket_listen_loopback6(m_listenSocket, m_port);
  // When this fails the listening socket stays open until stop().
  return startAcceptingThread();
}

void TCPAppServer::stop() {
  m_stopping = true;

  // The accepting thread ends first, so that no connection is added while
  // the others are taken over.
  if (m_acceptThread != 0) {
    socket_shutdown(m_listenSocket);
    thread_join(m_acceptThread);
    m_acceptThread = 0;
  }
  if (socket_valid(m_listenSocket)) {
    socket_close(m_listenSocket);
    m_listenSocket = kInvalidSocket;
  }

  // Take every communication thread over: from here on a thread that ends
  // does not find itself in the list and leaves its clean-up to us.
  std::vector<thread_id_t> threads;
  std::vector<thread_id_t> ended;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    threads.swap(m_threads);
    ended.swap(m_endedThreads);
  }
  if (!threads.empty()) {
    {
      // A thread that registers after this sweep sees the stopping flag.
      std::lock_guard<std::mutex> lock(m_threadDataLock);
      for (auto& entry : m_threadData) socket_shutdown(entry.second->socket);
    }
    wakeHandlers();
  }
  // Last started first; each is released only after it has ended.
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    thread_join(*it);
    clearThreadData(*it);
  }
  for (thread_id_t thread : ended) thread_join(thread);
}

bool TCPAppServer::startAcceptingThread() {
  m_acceptThread = thread_create(do_accept, this);
  if (m_acceptThread == 0) {
    __logerr("Server::startAcceptingThread failed");
    return false;
  }
  return true;
}

thread_result_t KV_THREAD_CALL TCPAppServer::do_accept(void* server) {
  static_cast<TCPAppServer*>(server)->acceptLoop();
  return 0;
}

void TCPAppServer::acceptLoop() {
  // No exception may end the process from a thread of the browser's.
  try {
    for (;;) {
      socket_t client = socket_accept(m_listenSocket);
      if (!socket_valid(client)) {
        // stop() shuts the listening socket down to end this loop.
        if (!m_stopping) __logerr("Server::do_accept() (accept) error=%d", socket_error());
        return;
      }
      if (!startCommunicationThread(client)) return;
    }
  } catch (const std::exception& e) {
    __logerr("Server::do_accept() %s", e.what());
  } catch (...) {
    __logerr("Server::do_accept() unknown exception");
  }
}

bool TCPAppServer::startCommunicationThread(socket_t socket) {
  // Reclaims the threads of closed connections, so that they do not pile
  // up while the server runs.
  joinEndedThreads();

  std::unique_ptr<start_record_t> record(new start_record_t{this, socket});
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
    socket_close(socket);
    if (m_stopping) return false;
    thread_log_create_error(error);
    __logerr("Server::startCommunicationThread() thread create error");
    return false;
  }
  return true;
}

void TCPAppServer::joinEndedThreads() {
  std::vector<thread_id_t> ended;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    ended.swap(m_endedThreads);
  }
  // They have left every locked section; joining waits at most for their
  // return.
  for (thread_id_t thread : ended) thread_join(thread);
}

thread_result_t KV_THREAD_CALL TCPAppServer::do_communication(void* startRecord) {
  std::unique_ptr<start_record_t> record(static_cast<start_record_t*>(startRecord));
  TCPAppServer* server = record->server;
  socket_t socket = record->socket;
  record.reset();
  server->communicate(socket);
  return 0;
}

void TCPAppServer::communicate(socket_t socket) {
  const thread_id_t self = thread_self();
  try {
    // Owns the connection from here on, whatever follows.
    std::unique_ptr<thread_data_t> data(new thread_data_t(socket));
    data->handler.reset(createRequestHandler());
    RequestHandler* handler = data->handler.get();
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(m_threadDataLock);
      // Once stopping, stop() may have swept the records already: this
      // connection would never be woken.
      if (!m_stopping) {
        m_threadData[self] = std::move(data);
        registered = true;
      }
    }
    if (registered) serve(*handler, socket);
    // Not registered: data closes the connection here, outside any lock.
  } catch (const std::exception& e) {
    __logerr("Server::do_communication() %s", e.what());
  } catch (...) {
    __logerr("Server::do_communication() unknown exception");
  }
  endCommunication(self);
}

void TCPAppServer::serve(RequestHandler& handler, socket_t socket) {
  char buffer[kReadSize];
  for (;;) {
    if (handler.needMoreData()) {
      long count = socket_recv(socket, buffer, sizeof buffer);
      // During stop() the socket was shut down on purpose: no message.
      if (count < 0) {
        if (!m_stopping)
          __logerr("Server::do_communication() (recv) failed, error=%d", socket_error());
        return;
      }
      if (count == 0) {
        if (!m_stopping) __logerr("Server::do_communication() (recv) connection closed");
        return;
      }
      if (!handler.processRequestBytes(buffer, static_cast<unsigned int>(count))) return;
      continue;
    }
    if (!handler.handleRequest()) return;
    if (!handler.hasResponse()) continue;
    std::string response = handler.getResponse();
    // A stopping exchange answers an empty text that nobody gave.
    if (m_stopping) return;
    if (!sendAll(socket, response)) return;
  }
}

bool TCPAppServer::sendAll(socket_t socket, const std::string& response) {
  // At least one send, so that an empty response reports zero bytes and
  // ends the connection as a peer that has gone.
  size_t sent = 0;
  do {
    long count = socket_send(socket, response.data() + sent, response.size() - sent);
    if (count < 0) {
      if (!m_stopping) __logerr("Couldn't send message, error=%d", socket_error());
      return false;
    }
    if (count == 0) {
      if (!m_stopping) __logerr("Server::do_communication() (send) connection closed");
      return false;
    }
    sent += static_cast<size_t>(count);
  } while (sent < response.size());
  return true;
}

void TCPAppServer::endCommunication(thread_id_t self) {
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

void TCPAppServer::clearThreadData(thread_id_t threadId) {
  std::unique_ptr<thread_data_t> data;
  {
    std::lock_guard<std::mutex> lock(m_threadDataLock);
    auto it = m_threadData.find(threadId);
    if (it == m_threadData.end()) return;
    data = std::move(it->second);
    m_threadData.erase(it);
  }
  // The socket is closed and the handler deleted outside the lock.
}
