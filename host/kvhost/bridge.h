// The book-keeping of the object bridge between page script and the
// plug-ins: the plug-in objects that script proxies hold, the page objects
// that plug-ins hold, and the releases that must wait until the garbage
// collector has finished. One per process, like the test browser's Host; it
// outlives the engine, whose last collection still reports finalized proxies.
#pragma once

#include <jsapi.h>
#include <npapi.h>
#include <npruntime.h>

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace kvhost {

class JSBackedObject;

// One plug-in object held by one script proxy: one reference, released
// after the proxy is finalized (or at teardown, whichever comes first).
struct HeldObject {
  NPObject* object;  // null once released
  NPP npp;           // the instance new objects of its calls belong to
};

class Bridge {
 public:
  explicit Bridge(bool gcStress);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  static Bridge* current();

  void attach(JSContext* cx) { m_cx = cx; }
  JSContext* cx() const { return m_cx; }

  // Under --gc-stress every crossing between script and plug-in collects
  // the whole heap, so an unrooted pointer fails at once instead of rarely.
  void crossing();
  bool gcStress() const { return m_gcStress; }

  // How script numbers reach plug-ins: whole numbers that fit as int32 (as
  // Gecko hands them), or every number as a double (as WebKit does).
  void setNumbersAsDoubles(bool doubles) { m_numbersAsDoubles = doubles; }
  bool numbersAsDoubles() const { return m_numbersAsDoubles; }

  HeldObject* hold(NPObject* object, NPP npp);  // retains the object
  // From a proxy finalizer: NPN_ReleaseObject can run plug-in code that
  // releases page objects, which must not unroot anything during a GC.
  void finalized(HeldObject* held);
  void releaseDeferred();

  void adopt(JSBackedObject* object);
  void forget(JSBackedObject* object);

  // Teardown, in this order: script lets go of every plug-in object; then,
  // after the instances are gone, page objects that plug-ins still hold are
  // cut from the engine so it can shut down (the leak report shows them).
  void releaseAllHeld();
  void detachPageObjects();

  size_t heldCount() const { return m_held.size(); }

  // Around the event loop's run of plug-in calls (NPN_PluginThreadAsyncCall):
  // page script that such a call runs directly, and that throws, is reported
  // like a timer callback that throws, and the run answers false.
  void beginPluginCalls();
  bool endPluginCalls();
  // Around each call from a plug-in into page script; true for the call
  // that a plug-in call made directly, the task's own script.
  bool enterScript();
  void leaveScript() { --m_scriptDepth; }
  void pluginCallThrew() { m_pluginCallThrew = true; }

 private:
  bool m_gcStress;
  bool m_numbersAsDoubles = false;
  JSContext* m_cx = nullptr;
  std::unordered_set<HeldObject*> m_held;
  std::vector<NPObject*> m_deferred;
  std::unordered_set<JSBackedObject*> m_pageObjects;
  bool m_inPluginCalls = false;
  bool m_pluginCallThrew = false;
  int m_scriptDepth = 0;
};

}  // namespace kvhost
