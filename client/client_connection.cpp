// The platform-neutral part of a connection: the request's check, the
// reply's framing and the deadlines. Connecting, the pipe hand-over,
// sending and reading are the twins' (client_connection_posix.cpp,
// client_connection_win.cpp).
#include "client/client_connection.h"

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

}  // namespace

ClientConnection::~ClientConnection() { closeDescriptors(); }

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

int ClientConnection::connectTcp(int port, int timeoutMs) {
  m_error.clear();
  if (m_read >= 0 || m_broken) return fail(KV_CLIENT_ERROR, "the client is connected already");
  m_peer = "127.0.0.1:" + std::to_string(port);
  if (port < 1 || port > 65535)
    return fail(KV_CLIENT_ERROR, std::to_string(port) + " is not a port number (1-65535)");
  return openTcp(port, timeoutMs);
}

int ClientConnection::connectPipe(const char* name, int timeoutMs) {
  m_error.clear();
  if (m_read >= 0 || m_broken) return fail(KV_CLIENT_ERROR, "the client is connected already");
  int status = handOverFifos(name, timeoutMs);
  if (status != KV_CLIENT_OK) {
    // Nothing of a failed connect is left behind, on disk or open.
    closeDescriptors();
    m_fifos.reset();
  }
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
      // Checked as the bytes arrive: an endless reply costs no more memory
      // than the limit.
      if (m_maxReply > 0 && text.size() > m_maxReply)
        return fail(KV_CLIENT_TOO_LARGE, "the reply from " + m_peer + " is longer than " +
                                             std::to_string(m_maxReply) + " bytes");
      if (step == JsonTextFramer::Step::Complete) {
        m_leftover.assign(pending, i + 1, std::string::npos);
        *reply = std::move(text);
        return KV_CLIENT_OK;
      }
    }
    pending.clear();

    size_t count = 0;
    int status = readSome(buffer, sizeof buffer, &count, deadline);
    if (status != KV_CLIENT_OK) return status;
    if (count == 0) {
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
    pending.assign(buffer, count);
  }
}
