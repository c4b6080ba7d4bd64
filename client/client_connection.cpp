#include "client/client_connection.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/kvclient.h"

namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNumberStart(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// True when text is one JSON object or array, with only whitespace around.
bool isOneRequest(const std::string& text) {
  JsonTextFramer framer;
  bool complete = false;
  for (char c : text) {
    if (complete) {
      if (!isWhitespace(c)) return false;
      continue;
    }
    if (!framer.inText() && !isWhitespace(c) && c != '{' && c != '[') return false;
    JsonTextFramer::Step step = framer.feed(c);
    if (step == JsonTextFramer::Step::Rejected) return false;
    complete = step == JsonTextFramer::Step::Complete;
  }
  return complete;
}

// A write to a FIFO whose reader has gone raises SIGPIPE, which would end
// the program that uses this library: the signal is blocked around the
// write and one it raised is taken back.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
  }
  ~BrokenPipeGuard() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  void takeBack() {
    timespec none = {0, 0};
    while (sigtimedwait(&m_set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t m_set;
  sigset_t m_previous;
};

}  // namespace

ClientConnection::~ClientConnection() { closeDescriptors(); }

void ClientConnection::closeDescriptors() {
  if (m_read >= 0) ::close(m_read);
  if (m_write >= 0 && m_write != m_read) ::close(m_write);
  m_read = m_write = -1;
}

void ClientConnection::removeFifos() noexcept {
  if (m_fifos) m_fifos->remove();
}

ClientConnection::Clock::time_point ClientConnection::deadlineIn(int timeoutMs) {
  if (timeoutMs <= 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

int ClientConnection::millisecondsUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

int ClientConnection::fail(int status, const std::string& message) {
  m_error = message;
  return status;
}

int ClientConnection::request(const std::string& text, std::string* reply, int timeoutMs) {
  m_error.clear();
  if (m_read < 0 && !m_broken) return fail(KV_CLIENT_ERROR, "the client is not connected");
  if (m_broken) return fail(m_brokenStatus, "the connection to " + m_peer + " is closed");
  if (!isOneRequest(text))
    return fail(KV_CLIENT_BAD_TEXT, "the request is not one JSON object or array");

  // Only the text itself: whitespace after it would begin the server's
  // next request.
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  int status = sendAll(text.substr(first, last - first + 1), deadline);
  if (status == KV_CLIENT_OK) status = receiveReply(reply, deadline);
  if (status != KV_CLIENT_OK) {
    m_broken = true;
    m_brokenStatus = status;
    closeDescriptors();
  }
  return status;
}

int ClientConnection::sendAll(const std::string& text, Clock::time_point deadline) {
  BrokenPipeGuard guard;
  size_t sent = 0;
  while (sent < text.size()) {
    pollfd p = {m_write, POLLOUT, 0};
    int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(KV_CLIENT_ERROR, std::string("poll: ") + std::strerror(errno));
    if (ready == 0) return fail(KV_CLIENT_TIMEOUT, "timed out sending the request to " + m_peer);
    ssize_t n = m_socket ? ::send(m_write, text.data() + sent, text.size() - sent, MSG_NOSIGNAL)
                         : ::write(m_write, text.data() + sent, text.size() - sent);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE) guard.takeBack();
      if (errno == EPIPE || errno == ECONNRESET)
        return fail(KV_CLIENT_CLOSED, "the server closed the connection (" + m_peer + ")");
      return fail(KV_CLIENT_ERROR, std::string("write: ") + std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }
  return KV_CLIENT_OK;
}

int ClientConnection::receiveReply(std::string* reply, Clock::time_point deadline) {
  std::string text;
  m_framer.reset();
  std::string pending;
  pending.swap(m_leftover);
  char buffer[65536];
  for (;;) {
    for (size_t i = 0; i < pending.size(); ++i) {
      JsonTextFramer::Step step = m_framer.feed(pending[i]);
      if (step == JsonTextFramer::Step::Rejected)
        return fail(KV_CLIENT_BAD_TEXT, "the reply from " + m_peer + " is not a JSON text");
      if (step == JsonTextFramer::Step::Ended) {
        m_leftover.assign(pending, i, std::string::npos);
        *reply = std::move(text);
        return KV_CLIENT_OK;
      }
      if (m_framer.inText() || step == JsonTextFramer::Step::Complete) text.push_back(pending[i]);
      if (step == JsonTextFramer::Step::Complete) {
        m_leftover.assign(pending, i + 1, std::string::npos);
        *reply = std::move(text);
        return KV_CLIENT_OK;
      }
    }
    pending.clear();

    pollfd p = {m_read, POLLIN, 0};
    int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(KV_CLIENT_ERROR, std::string("poll: ") + std::strerror(errno));
    if (ready == 0)
      return fail(KV_CLIENT_TIMEOUT, "timed out waiting for the reply from " + m_peer);
    ssize_t n = ::read(m_read, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno != ECONNRESET)
      return fail(KV_CLIENT_ERROR, std::string("read: ") + std::strerror(errno));
    if (n <= 0) {
      // A number has no end of its own but the end of the stream.
      if (m_framer.inText() && isNumberStart(m_framer.opening())) {
        *reply = std::move(text);
        return KV_CLIENT_OK;
      }
      return fail(KV_CLIENT_CLOSED,
                  text.empty() ? "the server closed the connection without a reply (" + m_peer + ")"
                               : "the server closed the connection in the middle of "
                                 "the reply (" +
                                     m_peer + ")");
    }
    pending.assign(buffer, static_cast<size_t>(n));
  }
}
