#include "si/korvel_server.h"

#include "plugin/log.h"
#include "si/korvel_request_handler.h"
#include "si/thread_proxy.h"

KorvelTCPServer::KorvelTCPServer(ThreadProxy* proxy, int port)
    : TCPAppServer(port), m_proxy(proxy) {}

KorvelTCPServer::~KorvelTCPServer() { stop(); }

RequestHandler* KorvelTCPServer::createRequestHandler() {
  return new KorvelRequestHandler(m_proxy);
}

void KorvelTCPServer::wakeHandlers() { m_proxy->close(); }

KorvelPipeServer::KorvelPipeServer(ThreadProxy* proxy, const char*, const char*) : m_proxy(proxy) {}

bool KorvelPipeServer::start() {
  __logerr("KorvelPipeServer::start() the pipe transport is not available in this build");
  return false;
}

void KorvelPipeServer::stop() {}

thread_id_t KorvelPipeServer::getAcceptingThread() { return 0; }
