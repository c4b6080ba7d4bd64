#include "bench/relay/page_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using testbrowser::CallResult;
using testbrowser::Value;

int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The page's listener: calls pump() on the driver that made it.
struct ListenerFunction : NPObject {
  PageDriver* driver = nullptr;
  static NPObject* allocate(NPP, NPClass*) { return new ListenerFunction(); }
  static void deallocate(NPObject* object) { delete static_cast<ListenerFunction*>(object); }
  static bool invokeDefault(NPObject* object, const NPVariant*, uint32_t, NPVariant* result) {
    PageDriver* driver = static_cast<ListenerFunction*>(object)->driver;
    ++driver->m_listenerCalls;
    driver->pump();
    VOID_TO_NPVARIANT(*result);
    return true;
  }
};

namespace {
NPClass sListenerClass = {NP_CLASS_STRUCT_VERSION,
                          &ListenerFunction::allocate,
                          &ListenerFunction::deallocate,
                          nullptr,
                          nullptr,
                          nullptr,
                          &ListenerFunction::invokeDefault,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};
}  // namespace

PageDriver::PageDriver() = default;

PageDriver::~PageDriver() {
  if (m_top && m_listener) testbrowser::invoke(m_top, "setCommandListener", {Value::null()});
  if (m_listener) testbrowser::Host::get().functions()->releaseobject(m_listener);
  m_instance.reset();
  m_library.reset();
}

bool PageDriver::start(std::string* error) {
  if (!m_library) {
    m_library = testbrowser::Library::load(KV_KVSCRIPT_PATH, error);
    if (!m_library) return false;
    m_instance.reset(new testbrowser::Instance(*m_library, "application/x-korvel-si-plugin"));
    m_instance->setWindow(true);
    m_top = m_instance->scriptable();
    if (!m_top) {
      *error = "no scriptable object";
      return false;
    }
  }
  m_port = freeLoopbackPort();
  CallResult started =
      testbrowser::invoke(m_top, "initServer", {Value(static_cast<int32_t>(m_port))});
  if (!started.succeeded()) *error = started.exception;
  return started.succeeded();
}

bool PageDriver::listen(std::string* error) {
  if (!m_listener) {
    m_listener = testbrowser::Host::get().functions()->createobject(m_instance->npp(), &sListenerClass);
    static_cast<ListenerFunction*>(m_listener)->driver = this;
  }
  CallResult set = testbrowser::invoke(m_top, "setCommandListener", {Value::object(m_listener)});
  if (!set.ok) *error = set.exception;
  return set.ok;
}

size_t PageDriver::deliver(int waitMs) {
  testbrowser::Host& host = testbrowser::Host::get();
  host.waitForAsyncCalls(std::chrono::milliseconds(waitMs));
  return host.runAsyncCalls();
}

void PageDriver::stop() {
  if (m_top) testbrowser::invoke(m_top, "stopServer");
}

void PageDriver::answer(int32_t clientId, const std::string& text) {
  testbrowser::invoke(m_top, "setCommandResult", {Value(clientId), Value(text)});
}

size_t PageDriver::pump() {
  CallResult query = testbrowser::invoke(m_top, "queryForCommands");
  if (!query.ok || !query.value.isObject()) return 0;
  size_t answered = 0;
  for (;;) {
    CallResult next = testbrowser::invoke(query.value.asObject(), "next");
    if (!next.ok || !next.value.isObject()) break;
    NPObject* command = next.value.asObject();
    int32_t id = testbrowser::getProperty(command, "clientId").value.asInt();
    CallResult request = testbrowser::getProperty(command, "request");
    std::string text = request.value.asString();
    m_lastRequestSize = text.size();
    answer(id, text);
    ++answered;
  }
  return answered;
}

size_t PageDriver::takeWithoutAnswer() {
  CallResult query = testbrowser::invoke(m_top, "queryForCommands");
  if (!query.ok || !query.value.isObject()) return 0;
  size_t taken = 0;
  while (testbrowser::invoke(query.value.asObject(), "next").value.isObject()) ++taken;
  return taken;
}
