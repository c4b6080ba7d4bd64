// PipeAppServer::start() on Windows: the named-pipe transport is not built
// yet; starting fails with a log line.
#include "plugin/log.h"
#include "server/pipe_app_server.h"

bool PipeAppServer::start() {
  __logerr("PipeAppServer::start() the pipe transport is not available in this build");
  return false;
}
