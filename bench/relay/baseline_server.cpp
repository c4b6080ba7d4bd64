#include "bench/relay/baseline_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/relay/text_framer.h"

BaselineServer::BaselineServer(Answer answer) : m_answer(std::move(answer)) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(m_listen, 128) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  m_port = ntohs(address.sin_port);
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

BaselineServer::~BaselineServer() {
  ::shutdown(m_listen, SHUT_RDWR);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  ::close(m_listen);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;
    for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
    threads.swap(m_threads);
  }
  for (std::thread& t : threads) t.join();
  // Threads that saw the stop left their descriptors to us.
  for (int fd : m_connections) ::close(fd);
}

void BaselineServer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_connections.push_back(fd);
    m_threads.emplace_back([this, fd] { serve(fd); });
  }
}

void BaselineServer::serve(int fd) {
  TextFramer framer;
  std::vector<std::string> texts;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (!framer.feed(buffer, static_cast<size_t>(n), &texts)) break;
    bool failed = false;
    for (const std::string& text : texts) {
      std::string reply = m_answer(text);
      size_t sent = 0;
      while (sent < reply.size() && !failed) {
        ssize_t k = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (k <= 0)
          failed = true;
        else
          sent += static_cast<size_t>(k);
      }
    }
    texts.clear();
    if (failed) break;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  // The descriptor stays open until the destructor has stopped shutting
  // connections down, so that its number cannot be reused meanwhile.
  if (m_stopping) return;
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    if (*it == fd) {
      m_connections.erase(it);
      break;
    }
  }
  ::close(fd);
}
