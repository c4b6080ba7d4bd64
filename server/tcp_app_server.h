// TCPAppServer: a local server on the IPv4 loopback address. One accepting
// thread; each client is served by ConnectionThreads on a thread of its own,
// with a request handler that the hooks make.
//
// Stopping: stop() marks the connections as stopping, shuts the listening
// socket down so that the accepting thread ends, and leaves the rest to
// ConnectionThreads::stopAll(): answers already given still reach their
// clients (for about a second at most), then every thread is joined.
#pragma once

#include "server/app_server.h"
#include "server/connection_threads.h"
#include "server/socket.h"
#include "server/thread.h"

class TCPAppServer : public AppServer {
 public:
  TCPAppServer(int port, ServerHooks hooks);
  // Stops first.
  ~TCPAppServer() override;

  bool start() override;
  void stop() override;
  thread_id_t getAcceptingThread() override;

 private:
  bool startAcceptingThread();
  void acceptLoop();
  static thread_result_t KV_THREAD_CALL do_accept(void* server);

  const int m_port;
  socket_t m_listenSocket;
  thread_id_t m_acceptThread;
  ConnectionThreads m_connections;
};
