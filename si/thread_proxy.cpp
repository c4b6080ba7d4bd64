#include "si/thread_proxy.h"

ThreadProxy::ThreadProxy() : m_ids(m_ownIds) {}

ThreadProxy::ThreadProxy(ClientIdSource& ids) : m_ids(ids) {}

ThreadProxy::~ThreadProxy() = default;

uint32_t ThreadProxy::openConnection() {
  uint32_t clientId = m_ids.next();
  std::lock_guard<std::mutex> lock(m_responseLock);
  m_connections[clientId];
  return clientId;
}

void ThreadProxy::closeConnection(uint32_t clientId) {
  std::lock_guard<std::mutex> lock(m_responseLock);
  m_connections.erase(clientId);
  // Nobody will ever take it: a late answer for an ended connection.
  m_responses.erase(clientId);
}

void ThreadProxy::fileRequest(uint32_t clientId, std::string text) {
  std::shared_ptr<const RequestListener> listener;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_requests[clientId] = std::move(text);
    if (m_announced || !m_listener) return;
    m_announced = true;
    listener = m_listener;
  }
  // Outside the lock: the listener hands the news to the browser's thread,
  // which may be filing or taking at this moment.
  (*listener)();
}

void ThreadProxy::setRequestListener(RequestListener listener) {
  std::shared_ptr<const RequestListener> current;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (!listener) {
      m_listener.reset();
      return;
    }
    m_listener = std::make_shared<const RequestListener>(std::move(listener));
    // Requests told to an earlier listener, or to none, are told to this
    // one: otherwise they would wait with no call coming.
    if (m_requests.empty()) {
      m_announced = false;
      return;
    }
    m_announced = true;
    current = m_listener;
  }
  (*current)();
}

std::string ThreadProxy::awaitResponse(uint32_t clientId) {
  std::unique_lock<std::mutex> lock(m_responseLock);
  auto connection = m_connections.find(clientId);
  if (connection == m_connections.end()) return std::string();
  // Sleeps until its own response is there; responses for other ids do not
  // wake it, so an unclaimed answer costs no processor time.
  connection->second.responseReady.wait(
      lock, [&] { return m_closing || m_responses.count(clientId) != 0; });
  // A response filed before the close still goes out; the server stops
  // once it is written.
  auto response = m_responses.find(clientId);
  if (response == m_responses.end()) return std::string();
  std::string text = std::move(response->second);
  m_responses.erase(response);
  return text;
}

RequestList ThreadProxy::takeRequests() {
  std::map<uint32_t, std::string> taken;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    taken.swap(m_requests);
    m_announced = false;
  }
  // The map is ordered by unsigned id, which is the order page script gets.
  RequestList requests;
  requests.reserve(taken.size());
  for (auto& entry : taken) requests.emplace_back(entry.first, std::move(entry.second));
  return requests;
}

void ThreadProxy::fileResponse(uint32_t clientId, std::string text) {
  std::lock_guard<std::mutex> lock(m_responseLock);
  // After the close nobody takes it: only answers given before the stop go out.
  if (m_closing) return;
  auto connection = m_connections.find(clientId);
  if (connection == m_connections.end()) return;
  m_responses[clientId] = std::move(text);
  // Signalled under the lock: once it is released the owner may take the
  // response, end its connection and destroy this condition variable.
  connection->second.responseReady.notify_one();
}

void ThreadProxy::close() {
  std::lock_guard<std::mutex> lock(m_responseLock);
  m_closing = true;
  for (auto& connection : m_connections) connection.second.responseReady.notify_all();
}
