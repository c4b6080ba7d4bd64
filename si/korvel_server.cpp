#include "si/korvel_server.h"

#include "si/korvel_request_handler.h"
#include "si/thread_proxy.h"

namespace {

// The hooks hold only the exchange, never the server: they stay valid
// while the base class stops the server in its destructor.
ServerHooks hooksOn(ThreadProxy* proxy) {
  ServerHooks hooks;
  hooks.createRequestHandler = [proxy]() -> RequestHandler* {
    return new KorvelRequestHandler(proxy);
  };
  // Threads waiting for page script's answer are in the exchange.
  hooks.wakeHandlers = [proxy] { proxy->close(); };
  return hooks;
}

}  // namespace

KorvelTCPServer::KorvelTCPServer(ThreadProxy* proxy, int port)
    : TCPAppServer(port, hooksOn(proxy)) {}

KorvelPipeServer::KorvelPipeServer(ThreadProxy* proxy, const char* tag, const char* name)
    : PipeAppServer(tag, name, hooksOn(proxy)) {}
