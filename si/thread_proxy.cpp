#include "si/thread_proxy.h"

#include <chrono>

namespace {
constexpr size_t kSpinningConnections = 2;
constexpr std::chrono::microseconds kSpin(50);
}  // namespace

ThreadProxy::ThreadProxy() : m_ids(m_ownIds) {}

ThreadProxy::ThreadProxy(ClientIdSource& ids) : m_ids(ids) {}

ThreadProxy::~ThreadProxy() = default;

uint32_t ThreadProxy::openConnection() {
  uint32_t clientId = m_ids.next();
  auto opened = std::make_shared<Connection>();
  std::lock_guard<std::mutex> lock(m_connectionLock);
  // Opened while the server stops: its waits end at once.
  opened->closing = m_closing;
  m_connections[clientId] = std::move(opened);
  return clientId;
}

void ThreadProxy::closeConnection(uint32_t clientId) {
  // A late answer for an ended connection goes with it: nobody will take it.
  std::lock_guard<std::mutex> lock(m_connectionLock);
  m_connections.erase(clientId);
}

std::shared_ptr<ThreadProxy::Connection> ThreadProxy::connection(uint32_t clientId, size_t* open) {
  std::lock_guard<std::mutex> lock(m_connectionLock);
  if (open) *open = m_connections.size();
  auto found = m_connections.find(clientId);
  return found == m_connections.end() ? nullptr : found->second;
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
  size_t open = 0;
  std::shared_ptr<Connection> own = connection(clientId, &open);
  if (!own) return std::string();
  // With few connections a page that answers at once answers within a few
  // tens of microseconds: a short spin saves the wake-up, which costs as
  // much. With many, spinning threads would take the page's processor.
  if (open <= kSpinningConnections) {
    auto until = std::chrono::steady_clock::now() + kSpin;
    while (!own->settled.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
    }
  }
  std::unique_lock<std::mutex> lock(own->lock);
  // Sleeps until its own response is there; responses for other ids do not
  // wake it, so an unclaimed answer costs no processor time.
  own->responseReady.wait(lock, [&] { return own->closing || own->hasResponse; });
  // A response filed before the close still goes out; the server stops
  // once it is written.
  if (!own->hasResponse) return std::string();
  own->hasResponse = false;
  own->settled.store(false, std::memory_order_relaxed);
  return std::move(own->response);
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
  std::shared_ptr<Connection> owner = connection(clientId);
  if (!owner) return;
  {
    std::lock_guard<std::mutex> lock(owner->lock);
    // After the close nobody takes it: only answers given before the stop go out.
    if (owner->closing) return;
    owner->response = std::move(text);
    owner->hasResponse = true;
    owner->settled.store(true, std::memory_order_release);
  }
  // After the lock: the owner wakes to a free lock instead of waiting for
  // this thread to let go of it. The shared record outlives the connection.
  owner->responseReady.notify_one();
}

void ThreadProxy::close() {
  std::lock_guard<std::mutex> lock(m_connectionLock);
  m_closing = true;
  for (auto& entry : m_connections) {
    Connection& open = *entry.second;
    {
      std::lock_guard<std::mutex> own(open.lock);
      open.closing = true;
      open.settled.store(true, std::memory_order_release);
    }
    open.responseReady.notify_all();
  }
}
