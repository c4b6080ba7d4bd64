// The product's two servers: each binds a transport to KorvelRequestHandler
// on the facade's request exchange, which the server borrows.
#pragma once

#include "server/app_server.h"
#include "server/pipe_app_server.h"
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

class KorvelPipeServer : public PipeAppServer {
 public:
  KorvelPipeServer(ThreadProxy* proxy, const char* tag, const char* name);
  // Stops here, while wakeHandlers can still reach the exchange.
  ~KorvelPipeServer() override;

  RequestHandler* createRequestHandler() override;

 protected:
  // Threads waiting for page script's answer are in the exchange.
  void wakeHandlers() override;

 private:
  ThreadProxy* m_proxy;
};
