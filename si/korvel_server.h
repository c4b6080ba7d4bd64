// The product's two servers: each binds a transport to KorvelRequestHandler
// on the facade's request exchange, which the server borrows; the exchange
// outlives the server.
#pragma once

#include <memory>
#include <string>

#include "server/app_server.h"
#include "server/pipe_app_server.h"
#include "server/tcp_app_server.h"
#include "si/client_id_source.h"
#include "si/thread_proxy.h"

class KorvelTCPServer : public TCPAppServer {
 public:
  KorvelTCPServer(ThreadProxy* proxy, int port);
};

class KorvelPipeServer : public PipeAppServer {
 public:
  KorvelPipeServer(ThreadProxy* proxy, const char* tag, const char* name);
};

// What a running server is owned by: the exchange and the server that
// borrows it. The server must go first.
struct KorvelServing {
  std::unique_ptr<ThreadProxy> proxy;
  std::unique_ptr<AppServer> server;
};

// Makes an exchange that takes its client ids from ids, and on it the TCP
// server on port when port is not 0, else the pipe server whose name carries
// the prefix "cr". A listener, when given, is set before the start, so no
// request comes in unannounced. Returns both owners when the server started,
// or neither.
KorvelServing startKorvelServer(ClientIdSource& ids, int port, const std::string& pipeName,
                                ThreadProxy::RequestListener listener = {});
