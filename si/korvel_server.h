// The product's two servers: each binds a transport to KorvelRequestHandler
// on the facade's request exchange, which the server borrows.
#pragma once

#include "server/app_server.h"
#include "server/tcp_app_server.h"

struct ThreadProxy;
class RequestHandler;

class KorvelTCPServer : public TCPAppServer {
 public:
  KorvelTCPServer(ThreadProxy* proxy, int port);
  // Stops here, while wakeHandlers can still reach the exchange.
  ~KorvelTCPServer() override;

  RequestHandler* createRequestHandler() override;

 protected:
  // Threads waiting for page script's answer are in the exchange.
  void wakeHandlers() override;

 private:
  ThreadProxy* m_proxy;
};

// Stands in for the pipe transport until it exists: start() logs that the
// transport is missing and answers false.
class KorvelPipeServer : public AppServer {
 public:
  KorvelPipeServer(ThreadProxy* proxy, const char* tag, const char* name);

  bool start() override;
  void stop() override;
  thread_id_t getAcceptingThread() override;

 private:
  [[maybe_unused]] ThreadProxy* m_proxy;  // for the pipe transport
};
