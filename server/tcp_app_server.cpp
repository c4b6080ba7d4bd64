#include "server/tcp_app_server.h"

#if !defined(_WIN32)
#include <netdb.h>  // Windows: getaddrinfo comes with server/socket.h
#endif

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "log/log.h"
#include "server/socket_connection.h"

namespace {

// How long the accepting thread pauses when the process or the system is
// short of descriptors or memory, and how often it logs while that lasts.
const int kAcceptPauseMs = 50;
const int kAcceptLogEveryMs = 10000;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

TCPAppServer::TCPAppServer(int port, ServerHooks hooks)
    : m_port(port),
      m_listenSocket(kInvalidSocket),
      m_acceptThread(0),
      m_connections(std::move(hooks)) {
  socket_library_start();
}

TCPAppServer::~TCPAppServer() {
  stop();
  socket_library_stop();
}

thread_id_t TCPAppServer::getAcceptingThread() { return m_acceptThread; }

bool TCPAppServer::start() {
  // A stopped server is not started again, nor a running one twice.
  if (m_connections.stopping() || m_acceptThread != 0) return false;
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
    socket_reuse_address(m_listenSocket);
    if (::bind(m_listenSocket, entry->ai_addr, entry->ai_addrlen) == 0) break;
    error = socket_error();
    socket_close(m_listenSocket);
    m_listenSocket = kInvalidSocket;  // never closed twice
  }
  if (!socket_valid(m_listenSocket)) {
    __logerr("Sever::start() couldn't create/bind socket, error %d", error);
    return false;
  }
  if (::listen(m_listenSocket, SOMAXCONN) != 0) {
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
  m_connections.setStopping();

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
  m_connections.stopAll();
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
  using Clock = std::chrono::steady_clock;
  // While accept keeps failing for want of resources: the last error logged
  // and when, so that a long shortage does not fill the log.
  int shortage = 0;
  Clock::time_point logged;
  // No exception may end the process from a thread of the browser's.
  try {
    for (;;) {
      socket_t client = socket_accept(m_listenSocket);
      if (!socket_valid(client)) {
        // stop() shuts the listening socket down to end this loop.
        if (m_connections.stopping()) return;
        const int error = socket_error();
        const socket_accept_failure_t failure = socket_accept_failure(error);
        if (failure == kAcceptFatal) {
          __logerr("Server::do_accept() (accept) error=%d", error);
          return;
        }
        if (failure == kAcceptRetry) continue;
        // Another account may hold every descriptor for a while: the
        // clients wait in the backlog until some are free again.
        const Clock::time_point now = Clock::now();
        if (error != shortage || now - logged >= std::chrono::milliseconds(kAcceptLogEveryMs)) {
          __logerr("Server::do_accept() (accept) error=%d, accepting again shortly", error);
          shortage = error;
          logged = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
        continue;
      }
      if (shortage != 0) {
        __loginf("Server::do_accept() accepting again");
        shortage = 0;
      }
      std::unique_ptr<Connection> connection(new SocketConnection(client));
      if (!m_connections.startCommunicationThread(std::move(connection))) return;
    }
  } catch (const std::exception& e) {
    __logerr("Server::do_accept() %s", e.what());
  } catch (...) {
    __logerr("Server::do_accept() unknown exception");
  }
}
