// ThreadProxy: the request exchange between the browser's thread (page script
// through KorvelSI) and a server's communication threads, one per connection.
// A communication thread files a request under its connection's client id and
// waits for the response filed under the same id; page script takes all filed
// requests at once and files one response per id. This is the only state the
// two sides share.
//
// The request lock guards the filed requests and the listener. The
// connection lock guards the table of open connections and the closing flag;
// each connection has a lock of its own for its one response slot, so that
// filing a response contends only with that connection's thread. Lock order:
// the connection lock before a connection's own (only close() holds both);
// the request lock is never held with either.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "si/client_id_source.h"

// (client id, request text) pairs in ascending unsigned id order.
using RequestList = std::vector<std::pair<uint32_t, std::string>>;

struct ThreadProxy {
 public:
  // With an id source of its own (for a server used without a facade).
  ThreadProxy();
  // With the facade's id source, which outlives the exchange, so that ids stay
  // unique across server restarts.
  explicit ThreadProxy(ClientIdSource& ids);
  ThreadProxy(const ThreadProxy&) = delete;
  ThreadProxy& operator=(const ThreadProxy&) = delete;
  // Only after every thread that used the exchange has ended; remaining
  // requests and responses are discarded.
  ~ThreadProxy();

  // Communication threads. A connection takes a fresh id when its handler is
  // made and gives it back when the handler ends; responses filed for an id
  // that is not open are dropped.
  uint32_t openConnection();
  void closeConnection(uint32_t clientId);

  // Stores the request under the id, replacing one that was not yet taken,
  // and tells the listener when the browser side has not yet been told of
  // waiting requests.
  void fileRequest(uint32_t clientId, std::string text);

  // Blocks until a response for this open id is filed and takes it; answers
  // an empty text at once when the id is not open, or when the exchange is
  // closing and no response is filed for it. While at most two connections
  // are open it first spins for up to 50 us, the time a page that answers at
  // once takes, instead of paying a wake-up.
  std::string awaitResponse(uint32_t clientId);

  // Browser thread: removes and returns every filed request; never waits.
  // The next request filed after it is announced again.
  RequestList takeRequests();

  // Called when requests wait that the browser side has not been told of: on
  // a communication thread after fileRequest() (with no exchange lock held),
  // or at once inside setRequestListener() when requests already wait.
  // Coalesced: after one call, the next comes only for a request filed after
  // the following takeRequests(). Must not block and must not call back into
  // the exchange.
  using RequestListener = std::function<void()>;
  // Browser side. An empty function removes the listener. A call already
  // under way on another thread may still run the old listener once; callers
  // guard against that (a token).
  void setRequestListener(RequestListener listener);

  // Browser thread: stores the response for an open id, replacing one that
  // was not yet taken, and wakes that connection's thread. Dropped once the
  // exchange is closing.
  void fileResponse(uint32_t clientId, std::string text);

  // The server is stopping: wakes every waiting thread; from now on
  // awaitResponse answers at once, with the response already filed or an
  // empty text.
  void close();

 private:
  // One open connection. Shared: the browser thread files into it after
  // letting go of the table, while its own thread may end the connection.
  struct Connection {
    std::mutex lock;
    // Signalled when a response is filed or on close(), so that filing
    // wakes only the owner.
    std::condition_variable responseReady;
    std::string response;      // guarded by lock
    bool hasResponse = false;  // guarded by lock
    bool closing = false;      // guarded by lock
    // Set with hasResponse, read without the lock by a short spin before
    // the owner sleeps.
    std::atomic<bool> settled{false};
  };
  // The connection, and how many are open.
  std::shared_ptr<Connection> connection(uint32_t clientId, size_t* open = nullptr);

  ClientIdSource m_ownIds;
  ClientIdSource& m_ids;

  std::map<uint32_t, std::string> m_requests;    // guarded by m_requestLock
  // Shared so that a call runs on a copy taken under the lock while the
  // browser side replaces the listener.
  std::shared_ptr<const RequestListener> m_listener;  // guarded by m_requestLock
  // The listener was called for the requests now waiting; cleared when
  // they are taken.
  bool m_announced = false;  // guarded by m_requestLock
  std::map<uint32_t, std::shared_ptr<Connection>> m_connections;  // guarded by m_connectionLock
  bool m_closing = false;  // guarded by m_connectionLock
  std::mutex m_connectionLock;
  std::mutex m_requestLock;
};
