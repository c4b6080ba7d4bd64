// ConnectionThreads: the communication threads of one server, whatever its
// transport. It owns the thread lists, the per-connection records (a
// Connection and the RequestHandler that gives its bytes their meaning),
// their locks, the stopping flag, the reaping of threads that ended by
// themselves and the serve loop. A transport only accepts clients and
// hands each one over as a Connection.
//
// Stopping: setStopping() first, so that the accepting thread adds nobody;
// then, once the accepting thread has ended, stopAll(). That ends every
// read, wakes the threads that wait in their handler (the wakeHandlers
// hook), lets the threads write the responses already given to them for
// at most kDrainMs in all, then ends every wait and joins every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/connection.h"
#include "server/request_handler.h"
#include "server/thread.h"

// What a concrete server adds to a transport. The hooks must stay callable
// until the server's stop() has returned.
struct ServerHooks {
  // A new handler for one connection, owned by the caller. Called on the
  // connection's communication thread.
  std::function<RequestHandler*()> createRequestHandler;
  // Called by the stop once every read was ended: wakes threads that wait
  // inside their handler rather than on their connection. May be empty.
  std::function<void()> wakeHandlers;
};

class ConnectionThreads {
 public:
  // How long a stop lets responses already given reach their clients.
  static constexpr int kDrainMs = 1000;

  // traceStops: log each thread that the stop ends, as information.
  explicit ConnectionThreads(ServerHooks hooks, bool traceStops = false);
  // Stops every thread that is left.
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Set once; read by every thread.
  bool stopping() const { return m_stopping; }
  void setStopping() { m_stopping = true; }

  // Accepting thread: serves the connection on a thread of its own, which
  // owns it from here on. False (the connection closed): the thread could
  // not be made (logged) or the server is stopping.
  bool startCommunicationThread(std::unique_ptr<Connection> connection);

  // Ends every communication thread as told above; returns once all have
  // ended and every connection is closed. Safe to call twice.
  void stopAll();

 private:
  // One connection's data; the connection is closed first, then the
  // handler deleted (members go in reverse order).
  struct thread_data_t {
    std::unique_ptr<RequestHandler> handler;
    std::unique_ptr<Connection> connection;
  };

  // What a new communication thread receives; it frees it first thing.
  struct start_record_t {
    ConnectionThreads* threads;
    std::unique_ptr<Connection> connection;
  };

  void joinEndedThreads();
  void communicate(std::unique_ptr<Connection> connection);
  void serve(RequestHandler& handler, Connection& connection);
  bool writeAll(Connection& connection, const std::string& response);
  void leaveServing();
  void endCommunication(thread_id_t self);
  void clearThreadData(thread_id_t threadId);

  static thread_result_t KV_THREAD_CALL do_communication(void* startRecord);

  const ServerHooks m_hooks;
  const bool m_traceStops;

  std::vector<thread_id_t> m_threads;  // guarded by m_threadsLock
  // Threads that ended by themselves, to be joined by the accepting thread
  // or by stopAll(); guarded by m_threadsLock.
  std::vector<thread_id_t> m_endedThreads;
  std::mutex m_threadsLock;

  std::map<thread_id_t, std::unique_ptr<thread_data_t>>
      m_threadData;  // guarded by m_threadDataLock
  // Registered threads still in their serve loop; guarded by
  // m_threadDataLock and signalled through m_served when one leaves it.
  int m_serving = 0;
  std::condition_variable m_served;
  std::mutex m_threadDataLock;

  std::atomic<bool> m_stopping;
};
