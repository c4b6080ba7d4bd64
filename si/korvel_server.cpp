#include "si/korvel_server.h"

#include <utility>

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

KorvelServing startKorvelServer(ClientIdSource& ids, int port, const std::string& pipeName,
                                ThreadProxy::RequestListener listener) {
  // Every pipe name of the scripting interface carries this prefix.
  static constexpr const char* kPipeTag = "cr";
  KorvelServing serving;
  serving.proxy = std::make_unique<ThreadProxy>(ids);
  if (port != 0) {
    serving.server = std::make_unique<KorvelTCPServer>(serving.proxy.get(), port);
  } else {
    serving.server =
        std::make_unique<KorvelPipeServer>(serving.proxy.get(), kPipeTag, pipeName.c_str());
  }
  if (listener) serving.proxy->setRequestListener(std::move(listener));
  if (!serving.server->start()) {
    // A server whose start failed runs no thread; the server goes first
    // all the same, since it borrows the exchange.
    serving.server.reset();
    serving.proxy.reset();
  }
  return serving;
}
