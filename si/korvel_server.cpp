#include "si/korvel_server.h"

#include "si/korvel_request_handler.h"
#include "si/thread_proxy.h"

KorvelTCPServer::KorvelTCPServer(ThreadProxy* proxy, int port)
    : TCPAppServer(port), m_proxy(proxy) {}

KorvelTCPServer::~KorvelTCPServer() { stop(); }

RequestHandler* KorvelTCPServer::createRequestHandler() {
  return new KorvelRequestHandler(m_proxy);
}

void KorvelTCPServer::wakeHandlers() { m_proxy->close(); }

KorvelPipeServer::KorvelPipeServer(ThreadProxy* proxy, const char* tag, const char* name)
    : PipeAppServer(tag, name), m_proxy(proxy) {}

KorvelPipeServer::~KorvelPipeServer() { stop(); }

RequestHandler* KorvelPipeServer::createRequestHandler() {
  return new KorvelRequestHandler(m_proxy);
}

void KorvelPipeServer::wakeHandlers() { m_proxy->close(); }
