#include "si/korvel_si.h"

#include <cmath>
#include <utility>

#include "plugin/browser_thread_calls.h"
#include "plugin/log.h"
#include "plugin/platform.h"
#include "plugin/script_number.h"
#include "si/command_iterator.h"
#include "si/host_string.h"
#include "si/korvel_server.h"
#include "si/thread_proxy.h"
#include "si/variant_type_name.h"

#if KV_PLATFORM_WINDOWS
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A negative port number asks for the default one.
constexpr int kDefaultPort = 4590;

// The low 32 bits of a double truncated toward zero to 64 bits, for client
// ids beyond what int32FromScriptNumber takes; false when
// that truncation is undefined (NaN, infinities, beyond the 64-bit range).
bool clientIdFromDouble(double value, uint32_t* clientId) {
  // Both bounds are powers of two, exact as doubles; NaN fails both tests.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  *clientId = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
  return true;
}

}  // namespace

KorvelSI::KorvelSI(NPP npp, NPObject* window) : m_npp(npp), m_window(window) {}

KorvelSI::~KorvelSI() {
  releaseServer();
  if (m_listener) NPN_ReleaseObject(m_listener);
}

void KorvelSI::succeed() {
  m_errorCode = 0;
  m_errorDescription = "OK";
}

void KorvelSI::fail(std::string description) {
  m_errorCode = -1;
  m_errorDescription = std::move(description);
}

void KorvelSI::releaseServer() {
  // First, so that no call is queued for this exchange from now on.
  disconnectListener();
  if (m_server) {
    // Returns only after every server thread ended, waiting ones included.
    m_server->stop();
    m_server.reset();
  }
  m_proxy.reset();
}

bool KorvelSI::initServer(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  if (m_server) {
    fail("Server already initialized");
    __exc(m_npp, "KorvelSI::initServer() Can not initilize %s", m_errorDescription.c_str());
    return false;
  }

  int port = 0;
  std::string pipeName;
  int32_t number = 0;
  if (argCount == 1 && int32FromScriptNumber(args[0], &number)) {
    port = number < 0 ? kDefaultPort : number;
  } else if (argCount == 1) {
    const NPVariant& argument = args[0];
    switch (argument.type) {
      case NPVariantType_String: {
        const NPString& name = NPVARIANT_TO_STRING(argument);
        if (name.UTF8Length > 0) pipeName.assign(name.UTF8Characters, name.UTF8Length);
        break;
      }
      case NPVariantType_Void:
      case NPVariantType_Null:
        break;
      default:
        fail(std::string("Expecting integer port number or accepting pipe name") +
             ", argument type is " + variantTypeName(argument.type));
        __exc(m_npp, "KorvelSI::initServer() %s", m_errorDescription.c_str());
        return false;
    }
  }

  KorvelServing serving = startKorvelServer(m_clientIds, port, pipeName);
  if (!serving.server) {
    fail("Can not start server (maybe port in use)");
    __exc(m_npp, "KorvelSI::initServer() %s", m_errorDescription.c_str());
    return false;
  }
  m_proxy = std::move(serving.proxy);
  m_server = std::move(serving.server);
  connectListener();
  succeed();
  VOID_TO_NPVARIANT(*result);
  return true;
}

bool KorvelSI::stopServer(const NPVariant*, uint32_t, NPVariant* result) {
  releaseServer();
  VOID_TO_NPVARIANT(*result);
  return true;
}

bool KorvelSI::queryForCommands(const NPVariant*, uint32_t, NPVariant* result) {
  if (!m_server || !m_proxy) return false;
  // The iterator first: requests leave the exchange only when there is an
  // object to carry them to page script.
  NPObject* iterator = NPN_CreateObject(m_npp, &sCommandIterator_NPClass);
  if (iterator == nullptr) {
    fail("Can not create CommandIterator object");
    __exc(m_npp, "KorvelSI::queryForCommands() %s", m_errorDescription.c_str());
    return false;
  }
  RequestList requests;
  try {
    requests = m_proxy->takeRequests();
  } catch (...) {
    NPN_ReleaseObject(iterator);
    throw;
  }
  static_cast<CommandIterator*>(iterator)->init(std::move(requests));
  OBJECT_TO_NPVARIANT(iterator, *result);
  succeed();
  return true;
}

bool KorvelSI::setCommandResult(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  if (!m_server || !m_proxy) return false;

  const char* failure = nullptr;
  uint32_t clientId = 0;
  int32_t number = 0;
  if (argCount != 2) {
    failure = "Expecting clientId and response string as arguments";
  } else if (int32FromScriptNumber(args[0], &number)) {
    clientId = static_cast<uint32_t>(number);
  } else if (!NPVARIANT_IS_DOUBLE(args[0]) ||
             !clientIdFromDouble(NPVARIANT_TO_DOUBLE(args[0]), &clientId)) {
    failure = "Expecting clientId as first argument";
  }
  if (failure == nullptr && !NPVARIANT_IS_STRING(args[1])) {
    failure = "Expecting response string as second argument";
  }
  if (failure != nullptr) {
    fail(failure);
    __exc(m_npp, "KorvelSI::setCommandResult() %s", m_errorDescription.c_str());
    return false;
  }

  const NPString& response = NPVARIANT_TO_STRING(args[1]);
  std::string text;
  if (response.UTF8Length > 0) text.assign(response.UTF8Characters, response.UTF8Length);
  m_proxy->fileResponse(clientId, std::move(text));
  VOID_TO_NPVARIANT(*result);
  return true;
}

bool KorvelSI::setCommandListener(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  if (argCount != 1 || !(NPVARIANT_IS_OBJECT(args[0]) || NPVARIANT_IS_NULL(args[0]) ||
                         NPVARIANT_IS_VOID(args[0]))) {
    fail(std::string("Expecting a function or null as argument") +
         (argCount == 1 ? std::string(", argument type is ") + variantTypeName(args[0].type)
                        : std::string()));
    __exc(m_npp, "KorvelSI::setCommandListener() %s", m_errorDescription.c_str());
    return false;
  }
  NPObject* listener = NPVARIANT_IS_OBJECT(args[0]) ? NPVARIANT_TO_OBJECT(args[0]) : nullptr;
  if (listener && !BrowserThreadCalls::available()) {
    fail("The browser does not offer NPN_PluginThreadAsyncCall; poll with queryForCommands");
    __exc(m_npp, "KorvelSI::setCommandListener() %s", m_errorDescription.c_str());
    return false;
  }
  // Untied first: a call queued for the listener replaced does nothing.
  disconnectListener();
  if (listener) NPN_RetainObject(listener);
  if (m_listener) NPN_ReleaseObject(m_listener);
  m_listener = listener;
  connectListener();
  VOID_TO_NPVARIANT(*result);
  return true;
}

void KorvelSI::connectListener() {
  if (!m_listener || !m_proxy) return;
  m_channel = BrowserThreadCalls::open(m_npp, [this] { callListener(); });
  // The instance is gone: polling still works, nothing is called.
  if (m_channel == 0) return;
  BrowserThreadCalls::Channel channel = m_channel;
  // On a communication thread: only the channel number is used there, and a
  // closed channel's post does nothing.
  m_proxy->setRequestListener([channel] { BrowserThreadCalls::post(channel); });
}

void KorvelSI::disconnectListener() {
  if (m_proxy) m_proxy->setRequestListener(nullptr);
  BrowserThreadCalls::close(m_channel);
  m_channel = 0;
}

void KorvelSI::callListener() {
  // Page script may replace the listener, stop the server or drop the last
  // reference to the top object while it runs: nothing of this object is
  // used once the call is made.
  NPObject* listener = m_listener;
  NPP npp = m_npp;
  if (!listener) return;
  NPN_RetainObject(listener);
  NPVariant ignored;
  VOID_TO_NPVARIANT(ignored);
  // A listener that throws is the browser's to report, as for a timer.
  if (NPN_InvokeDefault(npp, listener, nullptr, 0, &ignored)) NPN_ReleaseVariantValue(&ignored);
  NPN_ReleaseObject(listener);
}

bool KorvelSI::getErrorCode(NPVariant* result) {
  INT32_TO_NPVARIANT(m_errorCode, *result);
  return true;
}

bool KorvelSI::getErrorDescription(NPVariant* result) {
  if (!copyToHostString(m_errorDescription.data(), m_errorDescription.size(), result)) {
    __exc(m_npp, "KorvelSI::getErrorDescription() Can not allocate memory");
    return false;
  }
  return true;
}

bool KorvelSI::getBrowserProcessId(NPVariant* result) {
#if KV_PLATFORM_WINDOWS
  INT32_TO_NPVARIANT(static_cast<int32_t>(GetCurrentProcessId()), *result);
#else
  INT32_TO_NPVARIANT(static_cast<int32_t>(getpid()), *result);
#endif
  return true;
}
