#include "server/connection_threads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>

#include "log/log.h"

namespace {

const size_t kReadSize = 4096;

}  // namespace

ConnectionThreads::ConnectionThreads(ServerHooks hooks, bool traceStops)
    : m_hooks(std::move(hooks)), m_traceStops(traceStops), m_stopping(false) {}

ConnectionThreads::~ConnectionThreads() { stopAll(); }

bool ConnectionThreads::startCommunicationThread(std::unique_ptr<Connection> connection) {
  // Reclaims the threads of closed connections, so that they do not pile
  // up while the server runs.
  joinEndedThreads();

  std::unique_ptr<start_record_t> record(new start_record_t{this, std::move(connection)});
  int error = 0;
  thread_id_t thread = 0;
  {
    // The identifier is in the list before the new thread can look for it.
    std::lock_guard<std::mutex> lock(m_threadsLock);
    if (!m_stopping) {
      m_threads.reserve(m_threads.size() + 1);
      thread = thread_start(do_communication, record.get(), &error);
      if (thread != 0) {
        m_threads.push_back(thread);
        record.release();  // the new thread frees it
      }
    }
  }
  if (thread == 0) {
    record.reset();  // closes the connection
    if (m_stopping) return false;
    thread_log_create_error(error);
    __logerr("Server::startCommunicationThread() thread create error");
    return false;
  }
  return true;
}

void ConnectionThreads::joinEndedThreads() {
  std::vector<thread_id_t> ended;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    ended.swap(m_endedThreads);
  }
  // They have left every locked section; joining waits at most for their
  // return.
  for (thread_id_t thread : ended) thread_join(thread);
}

void ConnectionThreads::stopAll() {
  m_stopping = true;

  // Take every communication thread over: from here on a thread that ends
  // does not find itself in the list and leaves its clean-up to us.
  std::vector<thread_id_t> threads;
  std::vector<thread_id_t> ended;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    threads.swap(m_threads);
    ended.swap(m_endedThreads);
  }
  if (!threads.empty()) {
    {
      // A thread that registers after this sweep sees the stopping flag.
      std::lock_guard<std::mutex> lock(m_threadDataLock);
      for (auto& entry : m_threadData) entry.second->connection->interruptReads();
    }
    if (m_hooks.wakeHandlers) m_hooks.wakeHandlers();

    // Responses page script gave before the stop are on their way; a client
    // that does not read them holds nobody up for longer than this.
    std::unique_lock<std::mutex> lock(m_threadDataLock);
    m_served.wait_for(lock, std::chrono::milliseconds(kDrainMs), [&] { return m_serving == 0; });
    for (auto& entry : m_threadData) entry.second->connection->interrupt();
  }
  // Last started first; each is released only after it has ended.
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    if (m_traceStops)
      __loginf("Stopping communication thread %lu", static_cast<unsigned long>(*it));
    thread_join(*it);
    clearThreadData(*it);
  }
  for (thread_id_t thread : ended) thread_join(thread);
}

thread_result_t KV_THREAD_CALL ConnectionThreads::do_communication(void* startRecord) {
  std::unique_ptr<start_record_t> record(static_cast<start_record_t*>(startRecord));
  ConnectionThreads* threads = record->threads;
  std::unique_ptr<Connection> connection = std::move(record->connection);
  record.reset();
  threads->communicate(std::move(connection));
  return 0;
}

void ConnectionThreads::communicate(std::unique_ptr<Connection> connection) {
  const thread_id_t self = thread_self();
  try {
    // Owns the connection from here on, whatever follows.
    std::unique_ptr<thread_data_t> data(new thread_data_t);
    data->connection = std::move(connection);
    data->handler.reset(m_hooks.createRequestHandler());
    RequestHandler* handler = data->handler.get();
    Connection* stream = data->connection.get();
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(m_threadDataLock);
      // Once stopping, stopAll() may have swept the records already: this
      // connection would never be woken.
      if (!m_stopping) {
        m_threadData[self] = std::move(data);
        ++m_serving;
        registered = true;
      }
    }
    if (registered) {
      // Leaves the count of serving threads however the loop ends.
      struct Leave {
        ConnectionThreads* threads;
        ~Leave() { threads->leaveServing(); }
      } leave{this};
      serve(*handler, *stream);
    }
    // Not registered: data closes the connection here, outside any lock.
  } catch (const std::exception& e) {
    __logerr("Server::do_communication() %s", e.what());
  } catch (...) {
    __logerr("Server::do_communication() unknown exception");
  }
  endCommunication(self);
}

void ConnectionThreads::serve(RequestHandler& handler, Connection& connection) {
  const ConnectionTexts& texts = connection.texts();
  char buffer[kReadSize];
  for (;;) {
    if (handler.needMoreData()) {
      long count = connection.readSome(buffer, sizeof buffer);
      if (texts.traceSteps)
        __loginf("Server communication thread: received %d bytes", static_cast<int>(count));
      // During a stop the reads were ended on purpose: no message.
      if (count < 0) {
        if (!m_stopping) __logerr(texts.readFailed, connection.lastError());
        return;
      }
      if (count == 0) {
        if (!m_stopping) __logerr("%s", texts.readClosed);
        return;
      }
      if (!handler.processRequestBytes(buffer, static_cast<unsigned int>(count))) return;
      continue;
    }
    if (texts.traceSteps) __loginf("Server communication thread: handling request");
    if (!handler.handleRequest()) return;
    if (!handler.hasResponse()) continue;
    std::string response = handler.getResponse();
    // A stopping exchange answers an empty text that nobody gave; a response
    // given before the stop still goes out, and is the last.
    const bool last = m_stopping;
    if (last && response.empty()) return;
    if (texts.traceSteps)
      __loginf("Server communication thread: has response [%s], len %d", response.c_str(),
               static_cast<int>(std::min<size_t>(response.size(), INT32_MAX)));
    if (!writeAll(connection, response)) return;
    if (texts.traceSteps) __loginf("Server communication thread: response sent");
    if (last) return;
  }
}

bool ConnectionThreads::writeAll(Connection& connection, const std::string& response) {
  const ConnectionTexts& texts = connection.texts();
  // At least one write, so that an empty response reports zero bytes and
  // ends the connection as a peer that has gone.
  size_t sent = 0;
  do {
    long count = connection.writeSome(response.data() + sent, response.size() - sent);
    if (count < 0) {
      if (!m_stopping) __logerr(texts.writeFailed, connection.lastError());
      return false;
    }
    if (count == 0) {
      if (!m_stopping) __logerr("%s", texts.writeClosed);
      return false;
    }
    sent += static_cast<size_t>(count);
  } while (sent < response.size());
  return true;
}

void ConnectionThreads::leaveServing() {
  std::lock_guard<std::mutex> lock(m_threadDataLock);
  --m_serving;
  m_served.notify_all();
}

void ConnectionThreads::endCommunication(thread_id_t self) {
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    auto it = std::find(m_threads.begin(), m_threads.end(), self);
    if (it != m_threads.end()) {
      m_threads.erase(it);
      m_endedThreads.push_back(self);
      own = true;
    }
  }
  // Not found: stopAll() took this thread over and cleans up after joining.
  if (own) clearThreadData(self);
}

void ConnectionThreads::clearThreadData(thread_id_t threadId) {
  std::unique_ptr<thread_data_t> data;
  {
    std::lock_guard<std::mutex> lock(m_threadDataLock);
    auto it = m_threadData.find(threadId);
    if (it == m_threadData.end()) return;
    data = std::move(it->second);
    m_threadData.erase(it);
  }
  // The connection is closed and the handler deleted outside the lock.
}
