// PipeAppServer: a local server on full-duplex pipes. The accepting thread
// makes an accepting pipe with a well-known name, on which one client at a
// time writes the names of its own pipes (the connection data) and closes;
// the server connects to each named pipe and serves it with a communication
// thread and a request handler of its own that the concrete server makes.
// After each client the accepting pipe is made anew.
//
// Stopping: stop() marks the connections as stopping and signals the
// cancel channel that the accepting thread's waits and every read watch;
// once the accepting thread has ended, ConnectionThreads::stopAll() lets
// answers already given reach their clients (for about a second at most;
// writes watch a second channel) and joins every thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "server/app_server.h"
#include "server/connection_threads.h"
#include "server/pipe.h"
#include "server/thread.h"

class PipeAppServer : public AppServer {
 public:
  // tag and name become part of the accepting pipe's name; a null or empty
  // name is "default".
  PipeAppServer(const char* tag, const char* name, ServerHooks hooks);
  // Stops first.
  ~PipeAppServer() override;

  // POSIX: unless the name is a full path (begins with "/"), the accepting
  // pipe is ~/.Korvel/kv-<tag>-<name>.sock and the folder is made (or
  // narrowed to the user alone). The first accepting pipe is made here: a
  // name that another live server reads, or where something else than a
  // FIFO of ours stands, fails the start (logged with the name).
  bool start() override;
  void stop() override;
  thread_id_t getAcceptingThread() override;

  // The name given, or the accepting pipe's full name once started.
  const std::string& pipeName() const { return m_pipeName; }

  // The client pipe names in the connection data: one per line, empty lines
  // dropped.
  static std::vector<std::string> parseConnectionData(const std::string& data);

  // More connection data than this ends the cycle: the client is ignored.
  static const size_t kMaxConnectionData = 64 * 1024;
  // A client that opened the accepting pipe has this long to write all of
  // its connection data and close; then it is dropped.
  static constexpr int kConnectionDataWaitMs = 5000;

 private:
  bool startAcceptingThread();
  void acceptLoop();
  // One cycle: accepting pipe, connection data, client pipes. False ends
  // the accepting thread.
  bool serveOneClient();
  // Makes the accepting pipe, or logs why it cannot be made (its name).
  bool makeAcceptPipe();
  bool readConnectionData(__fullduplex_pipe_t* pipe, std::string* data, bool* tooLong);
  void closeAcceptPipe();

  static thread_result_t KV_THREAD_CALL do_accept(void* server);

  const std::string m_tag;
  std::string m_pipeName;  // written by start() only, before the accepting thread exists

  __fullduplex_pipe_t* m_acceptPipe;  // guarded by m_acceptPipeLock
  std::mutex m_acceptPipeLock;
  thread_id_t m_acceptThread;

  // Made by start(); released by the destructor. The first ends every wait
  // but the writes of the communication threads, the second those too.
  pipe_cancel_t* m_cancel;
  pipe_cancel_t* m_writeCancel;
  ConnectionThreads m_connections;
};
