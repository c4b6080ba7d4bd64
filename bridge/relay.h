// The scripting interface's server side for the extension: the product's
// own TCP and pipe servers and request exchange, driven the way KorvelSI
// drives them, with the same messages. Requests are announced through the
// exchange's request listener instead of waiting for a poll.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/json.h"
#include "server/app_server.h"
#include "si/client_id_source.h"
#include "si/thread_proxy.h"

class Relay {
 public:
  // announce: called on a server thread when requests wait; must not block.
  explicit Relay(std::function<void()> announce);
  ~Relay();  // stops the server
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // {"port":N} / {"pipe":"NAME"} / neither: starts the TCP or the pipe
  // server. On failure answers false with the plug-in's description
  // (errorDescription) in *description and its exception text in *message.
  bool initServer(const JsonValue& message, std::string* description, std::string* message_);
  // Stops the server and drops every request and result part; harmless when
  // none runs.
  void stopServer();
  bool serving() const { return m_server != nullptr; }

  // Every filed request, in ascending client id order; empty when none runs.
  // The error state stays: this is no call of the extension's.
  RequestList takeRequests();

  // {"clientId":N,"text":"...","more":bool}: files the response, or keeps a
  // part until the last one came. false: *description and *message as for
  // initServer; *silent is set when the plug-in would have failed without a
  // message of its own (no server running).
  bool setResult(const JsonValue& message, std::string* description, std::string* message_,
                 bool* silent);

  int errorCode() const { return m_errorCode; }
  const std::string& errorDescription() const { return m_errorDescription; }

 private:
  void fail(std::string description) {
    m_errorCode = -1;
    m_errorDescription = std::move(description);
  }

  std::function<void()> m_announce;
  ClientIdSource m_clientIds;
  std::unique_ptr<ThreadProxy> m_proxy;
  std::unique_ptr<AppServer> m_server;
  // Result parts received so far, per client id, until the part without "more".
  std::map<uint32_t, std::string> m_partialResults;
  int m_errorCode = 0;
  std::string m_errorDescription = "OK";
};
