#include "si/korvel_request_handler.h"

#include <climits>

#include "plugin/log.h"
#include "si/thread_proxy.h"

namespace {

// At most 19 nested arrays and objects per request.
constexpr int kCheckerDepth = 20;

int logLength(size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

KorvelRequestHandler::KorvelRequestHandler(ThreadProxy* proxy)
    : m_proxy(proxy),
      m_clientId(proxy->openConnection()),
      m_checker(new_JSON_checker(kCheckerDepth)) {}

KorvelRequestHandler::~KorvelRequestHandler() {
  if (m_checker) JSON_checker_delete(m_checker);
  m_proxy->closeConnection(m_clientId);
}

bool KorvelRequestHandler::gather(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (!JSON_checker_char(m_checker, static_cast<unsigned char>(data[i]))) {
      m_checker = nullptr;  // a rejecting checker has freed itself
      // The chunk has no terminating zero: print only what was received.
      __logerr(
          "KorvelRequestHandler::processRequest malformed input, at position %d, input \"%.*s\"",
          logLength(i), logLength(length), data);
      return false;
    }
    // Only a closing bracket can complete a text.
    if ((data[i] == '}' || data[i] == ']') && JSON_checker_done(m_checker)) {
      m_request.append(data, i + 1);
      m_leftover.assign(data + i + 1, length - i - 1);
      JSON_checker_delete(m_checker);
      m_checker = nullptr;
      m_needMoreData = false;
      return true;
    }
  }
  m_request.append(data, length);
  m_needMoreData = true;
  return true;
}

bool KorvelRequestHandler::processRequestBytes(void* data, unsigned int length) {
  if (!m_checker) return false;
  return gather(static_cast<const char*>(data), length);
}

bool KorvelRequestHandler::needMoreData() { return m_needMoreData; }

bool KorvelRequestHandler::handleRequest() {
  m_needMoreData = true;
  if (m_rejected) return false;
  if (m_checker) {
    __logerr("KorvelRequestHandler::handleRequest() jc is not null!");
    JSON_checker_delete(m_checker);
    m_checker = nullptr;
    return false;
  }
  m_proxy->fileRequest(m_clientId, std::move(m_request));
  m_request.clear();
  m_checker = new_JSON_checker(kCheckerDepth);

  // Bytes that followed the text in the same read begin the next request and
  // go through the new checker now: a client that pipelines texts gets one
  // reply per text, without waiting for bytes it will never send.
  std::string carried;
  carried.swap(m_leftover);
  if (!carried.empty() && !gather(carried.data(), carried.size())) {
    // This request still gets its reply; the connection closes after it.
    m_rejected = true;
    m_needMoreData = false;
  }
  return true;
}

bool KorvelRequestHandler::hasResponse() { return true; }

std::string KorvelRequestHandler::getResponse() { return m_proxy->awaitResponse(m_clientId); }
