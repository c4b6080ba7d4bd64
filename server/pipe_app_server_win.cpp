// PipeAppServer::start() on Windows: the accepting pipe's full name in the
// local named-pipe namespace, with the user name so that each account of a
// shared machine has a name of its own.
#include <cstdlib>

#include "log/log.h"
#include "server/pipe_app_server.h"

bool PipeAppServer::start() {
  // A stopped server is not started again, nor a running one twice.
  if (m_connections.stopping() || m_acceptThread != 0) return false;
  if (m_cancel == nullptr) m_cancel = pipe_cancel_create();
  if (m_writeCancel == nullptr) m_writeCancel = pipe_cancel_create();
  if (m_cancel == nullptr || m_writeCancel == nullptr) return false;

  if (m_pipeName.compare(0, 3, "\\\\.") != 0) {
    const char* user = std::getenv("USERNAME");
    m_pipeName = "\\\\.\\pipe\\kv-" + m_tag + "-" + m_pipeName + "." + (user ? user : "");
  }
  // Made here, so that a name another live server holds fails the start
  // rather than the thread.
  if (!makeAcceptPipe()) return false;
  return startAcceptingThread();
}
