// TCPAppServer: a local server on the IPv4 loopback address. One accepting
// thread; one communication thread per client, each driving a request
// handler of its own that the concrete server makes.
//
// Stopping is cooperative: stop() sets the stopping flag, shuts the sockets
// down so that blocked accept/recv/send calls return, asks the concrete
// server to wake threads that wait in their handler (wakeHandlers), and
// joins every thread before it releases anything a thread could still use.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/app_server.h"
#include "server/socket.h"
#include "server/thread.h"
#include "si/request_handler.h"

class TCPAppServer : public AppServer {
 public:
  explicit TCPAppServer(int port);
  // Stops first. A subclass that overrides wakeHandlers must call stop() in
  // its own destructor, while its override can still be reached.
  ~TCPAppServer() override;

  bool start() override;
  void stop() override;
  thread_id_t getAcceptingThread() override;

  // A new handler for one connection, owned by the caller. Called on the
  // connection's communication thread.
  virtual RequestHandler* createRequestHandler() = 0;

 protected:
  // Called by stop() after the sockets were shut down: wakes communication
  // threads that wait inside their handler rather than on the socket.
  virtual void wakeHandlers() {}

 private:
  // One connection's data; owns both and releases them on destruction
  // (the socket first, then the handler).
  struct thread_data_t {
    explicit thread_data_t(socket_t connection) : socket(connection) {}
    ~thread_data_t();
    thread_data_t(const thread_data_t&) = delete;
    thread_data_t& operator=(const thread_data_t&) = delete;

    std::unique_ptr<RequestHandler> handler;
    socket_t socket;
  };

  // What a new communication thread receives; it frees it first thing.
  struct start_record_t {
    TCPAppServer* server;
    socket_t socket;
  };

  bool startAcceptingThread();
  bool startCommunicationThread(socket_t socket);
  void clearThreadData(thread_id_t threadId);
  void joinEndedThreads();

  void acceptLoop();
  void communicate(socket_t socket);
  void serve(RequestHandler& handler, socket_t socket);
  bool sendAll(socket_t socket, const std::string& response);
  void endCommunication(thread_id_t self);

  static thread_result_t KV_THREAD_CALL do_accept(void* server);
  static thread_result_t KV_THREAD_CALL do_communication(void* startRecord);

  const int m_port;
  socket_t m_listenSocket;
  thread_id_t m_acceptThread;

  std::vector<thread_id_t> m_threads;  // guarded by m_threadsLock
  // Threads that ended by themselves, to be joined by the accepting thread
  // or by stop(); guarded by m_threadsLock.
  std::vector<thread_id_t> m_endedThreads;
  std::mutex m_threadsLock;

  std::map<thread_id_t, std::unique_ptr<thread_data_t>>
      m_threadData;  // guarded by m_threadDataLock
  std::mutex m_threadDataLock;

  // Set once by stop(); read by every thread.
  std::atomic<bool> m_stopping;
};
