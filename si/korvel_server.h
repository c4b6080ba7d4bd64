// The product's two servers: each binds a transport to KorvelRequestHandler
// on the facade's request exchange, which the server borrows; the exchange
// outlives the server.
#pragma once

#include "server/app_server.h"
#include "server/pipe_app_server.h"
#include "server/tcp_app_server.h"

struct ThreadProxy;

class KorvelTCPServer : public TCPAppServer {
 public:
  KorvelTCPServer(ThreadProxy* proxy, int port);
};

class KorvelPipeServer : public PipeAppServer {
 public:
  KorvelPipeServer(ThreadProxy* proxy, const char* tag, const char* name);
};
