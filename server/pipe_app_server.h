// PipeAppServer: a local server on full-duplex pipes. The accepting thread
// makes an accepting pipe with a well-known name, on which one client at a
// time writes the names of its own pipes (the connection data) and closes;
// the server connects to each named pipe and serves it with a communication
// thread and a request handler of its own that the concrete server makes.
// After each client the accepting pipe is made anew.
//
// Stopping is cooperative: stop() sets the stopping flag and signals the
// cancel channel that every wait of the pipes watches, asks the concrete
// server to wake threads that wait in their handler (wakeHandlers), and
// joins every thread before it releases anything a thread could still use.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/app_server.h"
#include "server/pipe.h"
#include "server/thread.h"
#include "si/request_handler.h"

class PipeAppServer : public AppServer {
 public:
  // tag and name become part of the accepting pipe's name; a null or empty
  // name is "default".
  PipeAppServer(const char* tag, const char* name);
  // Stops first. A subclass that overrides wakeHandlers must call stop() in
  // its own destructor, while its override can still be reached.
  ~PipeAppServer() override;

  // POSIX: unless the name is a full path (begins with "/"), the accepting
  // pipe is ~/.Korvel/kv-<tag>-<name>.sock and the folder is made. The
  // accepting pipe itself is made by the accepting thread.
  bool start() override;
  void stop() override;
  thread_id_t getAcceptingThread() override;

  // A new handler for one connection, owned by the caller. Called on the
  // connection's communication thread.
  virtual RequestHandler* createRequestHandler() = 0;

  // The name given, or the accepting pipe's full name once started.
  const std::string& pipeName() const { return m_pipeName; }

  // The client pipe names in the connection data: one per line, empty lines
  // dropped.
  static std::vector<std::string> parseConnectionData(const std::string& data);

  // More connection data than this ends the cycle: the client is ignored.
  static const size_t kMaxConnectionData = 64 * 1024;

 protected:
  // Called by stop() after the cancel channel was signalled: wakes
  // communication threads that wait inside their handler.
  virtual void wakeHandlers() {}

 private:
  // One connection's data; owns both and releases them on destruction
  // (the pipe first, then the handler).
  struct thread_data_t {
    explicit thread_data_t(__fullduplex_pipe_t* connection) : pipe(connection) {}
    ~thread_data_t();
    thread_data_t(const thread_data_t&) = delete;
    thread_data_t& operator=(const thread_data_t&) = delete;

    std::unique_ptr<RequestHandler> handler;
    __fullduplex_pipe_t* pipe;
  };

  // What a new communication thread receives; it frees it first thing.
  struct start_record_t {
    PipeAppServer* server;
    __fullduplex_pipe_t* pipe;
  };

  bool startAcceptingThread();
  bool startCommunicationThread(__fullduplex_pipe_t* pipe);
  void clearThreadData(thread_id_t threadId);
  void joinEndedThreads();

  void acceptLoop();
  // One cycle: accepting pipe, connection data, client pipes. False ends
  // the accepting thread.
  bool serveOneClient();
  bool readConnectionData(__fullduplex_pipe_t* pipe, std::string* data, bool* tooLong);
  void closeAcceptPipe();

  void communicate(__fullduplex_pipe_t* pipe);
  void serve(RequestHandler& handler, __fullduplex_pipe_t* pipe);
  bool writeAll(__fullduplex_pipe_t* pipe, const std::string& response);
  void endCommunication(thread_id_t self);

  static thread_result_t KV_THREAD_CALL do_accept(void* server);
  static thread_result_t KV_THREAD_CALL do_communication(void* startRecord);

  const std::string m_tag;
  std::string m_pipeName;  // written by start() only, before the accepting thread exists

  __fullduplex_pipe_t* m_acceptPipe;  // guarded by m_acceptPipeLock
  std::mutex m_acceptPipeLock;
  thread_id_t m_acceptThread;

  std::vector<thread_id_t> m_threads;  // guarded by m_threadsLock
  // Threads that ended by themselves, to be joined by the accepting thread
  // or by stop(); guarded by m_threadsLock.
  std::vector<thread_id_t> m_endedThreads;
  std::mutex m_threadsLock;

  std::map<thread_id_t, std::unique_ptr<thread_data_t>>
      m_threadData;  // guarded by m_threadDataLock
  std::mutex m_threadDataLock;

  // Made by start(); signalled by stop(); released by the destructor.
  pipe_cancel_t* m_cancel;
  // Set once by stop(); read by every thread.
  std::atomic<bool> m_stopping;
};
