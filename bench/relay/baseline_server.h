// A plain threaded loopback server for the baselines: one accepting thread,
// one thread per connection that frames texts like the product and sends
// back whatever `answer` gives for each (which may block).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BaselineServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  // Listens on a loopback port of the system's choosing.
  explicit BaselineServer(Answer answer);
  ~BaselineServer();
  BaselineServer(const BaselineServer&) = delete;
  BaselineServer& operator=(const BaselineServer&) = delete;

  int port() const { return m_port; }

 private:
  void acceptLoop();
  void serve(int fd);

  Answer m_answer;
  int m_listen = -1;
  int m_port = 0;
  bool m_stopping = false;  // guarded by m_lock
  std::mutex m_lock;
  std::vector<int> m_connections;      // guarded by m_lock
  std::vector<std::thread> m_threads;  // guarded by m_lock
  std::thread m_acceptThread;
};
