#include "bridge/bridge.h"

#include <unistd.h>

#include <cmath>
#include <utility>

#include "bridge/framing.h"
#include "plugin/log.h"

Bridge::Bridge(Send send, std::function<void()> announce)
    : m_send(std::move(send)), m_relay(std::move(announce)) {}

Bridge::~Bridge() { shutdown(); }

void Bridge::shutdown() {
  m_relay.stopServer();
  m_unanswered.clear();
}

void Bridge::reply(JsonValue::Object message) { m_send(writeJson(JsonValue(std::move(message)))); }

void Bridge::error(const std::string& op, const JsonValue* id, const std::string& message,
                   JsonValue::Object extra) {
  __logerr("kvbridge: %s: %s", op.c_str(), message.c_str());
  extra["type"] = "error";
  extra["op"] = op;
  extra["message"] = message;
  if (id != nullptr) extra["id"] = *id;
  reply(std::move(extra));
}

void Bridge::handleOversized(uint64_t length) {
  error("message", nullptr,
        "message of " + std::to_string(length) + " bytes is longer than the limit of " +
            std::to_string(kIncomingMessageLimit));
}

void Bridge::handleMessage(const std::string& payload) {
  JsonValue message;
  std::string reason;
  if (!parseJson(payload, &message, &reason)) {
    error("message", nullptr, "message is not JSON: " + reason);
    return;
  }
  if (!message.isObject()) {
    error("message", nullptr,
          std::string("message must be a JSON object, not ") + jsonTypeName(message.type()));
    return;
  }
  handle(message);
}

void Bridge::handle(const JsonValue& message) {
  const JsonValue* type = message.find("type");
  const JsonValue* id = message.find("id");
  if (type == nullptr || !type->isString()) {
    error("message", id, "message needs a \"type\" string");
    return;
  }
  const std::string& op = type->asString();
  auto done = [&](JsonValue::Object extra = {}) {
    extra["type"] = "done";
    extra["op"] = op;
    if (id != nullptr) extra["id"] = *id;
    reply(std::move(extra));
  };
  // The plug-in's error state, which page script reads after a call.
  auto state = [&]() {
    JsonValue::Object extra;
    extra["errorCode"] = JsonValue(m_relay.errorCode());
    extra["errorDescription"] = m_relay.errorDescription();
    return extra;
  };

  if (op == "hello") {
    JsonValue::Object extra;
    extra["pid"] = JsonValue(static_cast<double>(getpid()));
    extra["name"] = "org.korvel.kvbridge";
    done(std::move(extra));
  } else if (op == "initServer") {
    std::string description, text;
    if (!m_relay.initServer(message, &description, &text)) {
      error(op, id, text, state());
      return;
    }
    done(state());
  } else if (op == "stopServer") {
    m_relay.stopServer();
    m_unanswered.clear();
    done(state());
  } else if (op == "result") {
    std::string description, text;
    bool silent;
    const JsonValue* more = message.find("more");
    const JsonValue* clientId = message.find("clientId");
    // The last part answers the request, also when it is refused.
    if (!(more != nullptr && more->isBool() && more->asBool()) && clientId != nullptr &&
        clientId->isNumber() && std::fabs(clientId->asNumber()) < 4294967296.0)
      m_unanswered.erase(static_cast<uint32_t>(static_cast<int64_t>(clientId->asNumber())));
    if (!m_relay.setResult(message, &description, &text, &silent)) error(op, id, text, state());
    // Results are not acknowledged: one per request would double the traffic.
  } else if (op == "file") {
    if (!m_files) m_files = std::make_unique<FileAccess>();
    JsonValue value;
    bool hasValue;
    std::string text;
    const JsonValue* method = message.find("method");
    const JsonValue* get = message.find("get");
    const std::string name = method != nullptr && method->isString() ? method->asString()
                             : get != nullptr && get->isString()     ? get->asString()
                                                                     : op;
    if (!m_files->call(message, &value, &hasValue, &text)) {
      JsonValue::Object extra;
      extra["call"] = name;
      error(name, id, text, std::move(extra));
      return;
    }
    JsonValue::Object extra;
    extra["call"] = name;
    if (hasValue) extra["value"] = std::move(value);
    done(std::move(extra));
  } else if (op == "release") {
    if (m_files) {
      if (const JsonValue* handles = message.find("handles")) m_files->release(*handles);
    }
  } else {
    error("message", id, "unknown message type \"" + op + "\"");
  }
}

void Bridge::deliverRequests() {
  for (auto& [clientId, request] : m_relay.takeRequests()) {
    m_unanswered.insert(clientId);
    for (const std::string& part : commandMessages(clientId, request)) m_send(part);
  }
}
