// One call from page script into a plug-in object. The exception slot of the
// host is cleared before the call, so an exception never leaks from one call
// into the next, and read afterwards: an exception the plug-in raised
// (NPN_SetException) reaches script as an Error with the plug-in's text; a
// false answer without one gives the error a browser gives.
#pragma once

#include <jsapi.h>

#include <string>

namespace kvhost {

extern const char kCallFailed[];  // "Error calling method on NPObject."
extern const char kGetFailed[];
extern const char kSetFailed[];
extern const char kEnumerateFailed[];

class PluginCall {
 public:
  explicit PluginCall(JSContext* cx);
  // Clears what the plug-in raised, and puts back what an enclosing call had
  // pending when a plug-in called into script that called a plug-in again.
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

  // Script's view of the answer: true, or false with a pending exception.
  bool finish(bool answer, const char* failure);

 private:
  JSContext* m_cx;
  bool m_outerPending;
  std::string m_outerMessage;
};

}  // namespace kvhost
