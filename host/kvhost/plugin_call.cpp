#include "plugin_call.h"

#include <host/test_browser.h>

#include "bridge.h"
#include "variant_convert.h"

namespace kvhost {

const char kCallFailed[] = "Error calling method on NPObject.";
const char kGetFailed[] = "Error getting property on NPObject.";
const char kSetFailed[] = "Error setting property on NPObject.";
const char kEnumerateFailed[] = "Error enumerating properties on NPObject.";

PluginCall::PluginCall(JSContext* cx) : m_cx(cx) {
  if (Bridge* bridge = Bridge::current()) {
    bridge->crossing();
    // Outside a collection here: objects whose proxies were finalized go
    // now, so a long-running script does not keep every object it dropped.
    bridge->releaseDeferred();
  }
  testbrowser::Host& host = testbrowser::Host::get();
  m_outerPending = host.exceptionPending();
  if (m_outerPending) m_outerMessage = host.lastException();
  host.clearException();
}

PluginCall::~PluginCall() {
  testbrowser::Host& host = testbrowser::Host::get();
  host.clearException();
  if (m_outerPending) npn().setexception(nullptr, m_outerMessage.c_str());
  if (Bridge* bridge = Bridge::current()) bridge->crossing();
}

bool PluginCall::finish(bool answer, const char* failure) {
  testbrowser::Host& host = testbrowser::Host::get();
  if (host.exceptionPending()) {
    // The plug-in's own text wins, also over a true answer, as in a browser.
    std::string message = host.lastException();
    host.clearException();
    JS_ReportErrorUTF8(m_cx, "%s", message.c_str());
    return false;
  }
  if (!answer) {
    JS_ReportErrorUTF8(m_cx, "%s", failure);
    return false;
  }
  return true;
}

}  // namespace kvhost
