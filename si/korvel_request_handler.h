// KorvelRequestHandler: frames a connection's bytes into requests, one
// complete JSON text each (found by a JSON_checker), files each in the
// exchange under the connection's client id and waits for page script's
// response. Made by the server on the connection's communication thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "si/json_checker.h"
#include "server/request_handler.h"

struct ThreadProxy;

class KorvelRequestHandler : public RequestHandler {
 public:
  // Takes a fresh client id from the exchange, which must outlive the handler.
  explicit KorvelRequestHandler(ThreadProxy* proxy);
  // Tells the exchange that the connection ended.
  ~KorvelRequestHandler() override;
  KorvelRequestHandler(const KorvelRequestHandler&) = delete;
  KorvelRequestHandler& operator=(const KorvelRequestHandler&) = delete;

  bool processRequestBytes(void* data, unsigned int length) override;
  bool needMoreData() override;
  bool handleRequest() override;
  bool hasResponse() override;
  std::string getResponse() override;

  uint32_t clientId() const { return m_clientId; }

 private:
  // Feeds bytes to the checker until a text is complete (the rest is kept
  // for the next request) or a byte is rejected (false).
  bool gather(const char* data, size_t length);

  ThreadProxy* m_proxy;
  uint32_t m_clientId;
  JSON_checker m_checker;  // owned; null from a complete or rejected text on
  std::string m_request;   // the bytes of the request being gathered
  std::string m_leftover;  // bytes that followed a complete text
  bool m_needMoreData = true;
  bool m_rejected = false;  // a later text broke the grammar: close after the reply
};
