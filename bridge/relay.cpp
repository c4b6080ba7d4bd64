#include "bridge/relay.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "si/korvel_server.h"

namespace {

// As the plug-in: a negative port asks for the default one.
constexpr int kDefaultPort = 4590;

// The name the plug-in's messages give a script value's type: a number
// without a fraction reaches it as int32, any other as double.
std::string argumentTypeName(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Bool: return "bool";
    case JsonValue::Type::Number: {
      const double n = value.asNumber();
      return n == std::floor(n) && n >= -2147483648.0 && n <= 2147483647.0 ? "int32" : "double";
    }
    case JsonValue::Type::String: return "string";
    default: return "object";
  }
}

// The low 32 bits of a number truncated toward zero to 64 bits, as the
// plug-in takes a client id; false where that truncation is undefined.
bool clientIdFromNumber(double value, uint32_t* clientId) {
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  *clientId = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
  return true;
}

}  // namespace

Relay::Relay(std::function<void()> announce) : m_announce(std::move(announce)) {}

Relay::~Relay() { stopServer(); }

bool Relay::initServer(const JsonValue& message, std::string* description,
                       std::string* message_) {
  if (m_server) {
    fail("Server already initialized");
    *description = m_errorDescription;
    *message_ = "KorvelSI::initServer() Can not initilize " + m_errorDescription;
    return false;
  }
  int port = 0;
  std::string pipeName;
  const JsonValue* portValue = message.find("port");
  const JsonValue* pipeValue = message.find("pipe");
  // One argument, as the plug-in's single argument: "port" first.
  const JsonValue* argument = portValue != nullptr && !portValue->isNull() ? portValue
                              : pipeValue != nullptr && !pipeValue->isNull() ? pipeValue
                                                                             : nullptr;
  if (argument != nullptr) {
    const std::string type = argumentTypeName(*argument);
    if (argument == portValue && type == "int32") {
      port = static_cast<int>(argument->asNumber());
      if (port < 0) port = kDefaultPort;
    } else if (argument == pipeValue && type == "string") {
      pipeName = argument->asString();
    } else {
      fail("Expecting integer port number or accepting pipe name, argument type is " + type);
      *description = m_errorDescription;
      *message_ = "KorvelSI::initServer() " + m_errorDescription;
      return false;
    }
  }

  // The listener is set before the start: no request can come in unannounced.
  KorvelServing serving = startKorvelServer(m_clientIds, port, pipeName, m_announce);
  if (!serving.server) {
    fail("Can not start server (maybe port in use)");
    *description = m_errorDescription;
    *message_ = "KorvelSI::initServer() " + m_errorDescription;
    return false;
  }
  m_proxy = std::move(serving.proxy);
  m_server = std::move(serving.server);
  m_errorCode = 0;
  m_errorDescription = "OK";
  return true;
}

void Relay::stopServer() {
  if (m_server) {
    // Returns only after every server thread ended, waiting ones included.
    m_server->stop();
    m_server.reset();
  }
  m_proxy.reset();
  m_partialResults.clear();
}

RequestList Relay::takeRequests() {
  // Not a call of the extension's: the error state stays as it is.
  if (!m_proxy) return {};
  return m_proxy->takeRequests();
}

bool Relay::setResult(const JsonValue& message, std::string* description, std::string* message_,
                      bool* silent) {
  *silent = false;
  if (!m_server || !m_proxy) {
    *silent = true;
    *description = m_errorDescription;
    *message_ = "KorvelSI::setCommandResult() no server is running";
    return false;
  }
  const JsonValue* id = message.find("clientId");
  const JsonValue* text = message.find("text");
  const char* failure = nullptr;
  uint32_t clientId = 0;
  if (id == nullptr || text == nullptr) {
    failure = "Expecting clientId and response string as arguments";
  } else if (!id->isNumber() || !clientIdFromNumber(id->asNumber(), &clientId)) {
    failure = "Expecting clientId as first argument";
  } else if (!text->isString()) {
    failure = "Expecting response string as second argument";
  }
  if (failure != nullptr) {
    fail(failure);
    *description = m_errorDescription;
    *message_ = std::string("KorvelSI::setCommandResult() ") + failure;
    return false;
  }
  const JsonValue* more = message.find("more");
  std::string& gathered = m_partialResults[clientId];
  gathered += text->asString();
  if (more != nullptr && more->isBool() && more->asBool()) return true;
  std::string response = std::move(gathered);
  m_partialResults.erase(clientId);
  m_proxy->fileResponse(clientId, std::move(response));
  return true;
}
