// AppServer: all that the facade knows of a local server, whatever its
// transport. Created, started, stopped and deleted on the browser's thread.
#pragma once

#include "server/thread.h"

class AppServer {
 public:
  AppServer() = default;
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;
  virtual ~AppServer() = default;

  // Opens the transport and starts the accepting thread. False: nothing
  // runs and the reason was logged.
  virtual bool start() = 0;

  // Ends every thread of the server and releases its endpoints; returns
  // only after all of them have ended. Safe to call twice, and before
  // start(). A stopped server is not started again.
  virtual void stop() = 0;

  // The accepting thread; 0 when there is none.
  virtual thread_id_t getAcceptingThread() = 0;
};
