// What kvbridge does with each message from the extension, apart from the
// byte stream: it answers through `send` (one JSON text per call) and
// learns of waiting requests through deliverRequests(), which the main loop
// calls after the relay's announcement woke it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "bridge/file_access.h"
#include "bridge/json.h"
#include "bridge/relay.h"

// Messages from the browser longer than this are refused (the extension's
// library splits long results well below it).
constexpr size_t kIncomingMessageLimit = 64 * 1024 * 1024;

class Bridge {
 public:
  using Send = std::function<void(const std::string& json)>;
  // announce: as for Relay; called on server threads.
  Bridge(Send send, std::function<void()> announce);
  ~Bridge();

  // One message's payload, as the framing delivered it.
  void handleMessage(const std::string& payload);
  // A message whose declared length was refused.
  void handleOversized(uint64_t length);
  // Pushes every waiting request as "command" messages.
  void deliverRequests();
  // Stops the server; the file objects go with the Bridge.
  void shutdown();

  // Requests were pushed whose results have not all come.
  bool awaitingResults() const { return !m_unanswered.empty(); }

  Relay& relay() { return m_relay; }
  FileAccess& files() { return *m_files; }

 private:
  void reply(JsonValue::Object message);
  void error(const std::string& op, const JsonValue* id, const std::string& message,
             JsonValue::Object extra = {});
  void handle(const JsonValue& message);

  Send m_send;
  Relay m_relay;
  std::set<uint32_t> m_unanswered;  // client ids pushed and not yet answered
  // Made on the first file call: a bridge used only as a relay never
  // installs a script host.
  std::unique_ptr<FileAccess> m_files;
};
