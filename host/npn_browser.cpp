// The browser services of the host table. This browser has no network, no
// display and no streams: those entries answer as a browser does when the
// service is unavailable. Values, memory and the window object are real.
#include <cstring>

#include "host/host_functions.h"
#include "host/host_state.h"

namespace testbrowser {

namespace {

HostState& host() { return HostState::get(); }

const char kUserAgent[] = "kv-testbrowser/1.0";

NPError getURL(NPP, const char*, const char*) { return NPERR_GENERIC_ERROR; }

NPError postURL(NPP, const char*, const char*, uint32_t, const char*, NPBool) {
  return NPERR_GENERIC_ERROR;
}

NPError requestRead(NPStream*, NPByteRange*) { return NPERR_GENERIC_ERROR; }

NPError newStream(NPP, NPMIMEType, const char*, NPStream** stream) {
  if (stream) *stream = nullptr;
  return NPERR_GENERIC_ERROR;
}

int32_t write(NPP, NPStream*, int32_t, void*) { return -1; }

NPError destroyStream(NPP, NPStream*, NPReason) { return NPERR_GENERIC_ERROR; }

void status(NPP, const char*) {}

const char* userAgent(NPP) { return kUserAgent; }

void* memAlloc(uint32_t size) {
  try {
    if (host().faults.failsNow(Fault::MemAlloc)) return nullptr;
    return host().memory.allocate(size);
  } catch (...) {
    return nullptr;
  }
}

void memFree(void* ptr) {
  if (!ptr) return;
  try {
    host().memory.release(ptr);
  } catch (...) {
  }
}

uint32_t memFlush(uint32_t) { return 0; }  // nothing cached to give back

void reloadPlugins(NPBool) {}

void* getJavaEnv() { return nullptr; }

void* getJavaPeer(NPP) { return nullptr; }

NPError getURLNotify(NPP, const char*, const char*, void*) { return NPERR_GENERIC_ERROR; }

NPError postURLNotify(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*) {
  return NPERR_GENERIC_ERROR;
}

template <class T>
NPError answer(void* value, T v) {
  *static_cast<T*>(value) = v;
  return NPERR_NO_ERROR;
}

NPError getValue(NPP instance, NPNVariable variable, void* value) {
  try {
    if (variable == NPNVWindowNPObject) {
      // Counted before any check, so a test's n-th call is the plug-in's n-th.
      bool fail = host().faults.failsNow(Fault::WindowObject);
      // On failure the out value is left as the plug-in set it, as browsers do.
      if (fail || !instance || !value) return NPERR_GENERIC_ERROR;
      *static_cast<NPObject**>(value) = host().retain(host().window());
      return NPERR_NO_ERROR;
    }
    if (!value) return NPERR_GENERIC_ERROR;
    switch (variable) {
      case NPNVToolkit:
        return answer<NPNToolkitType>(value, NPNVGtk2);
      case NPNVSupportsXEmbedBool:
        return answer<NPBool>(value, false);  // no display to embed in
      case NPNVSupportsWindowless:
      case NPNVjavascriptEnabledBool:
        return answer<NPBool>(value, true);
      case NPNVasdEnabledBool:
      case NPNVisOfflineBool:
      case NPNVprivateModeBool:
        return answer<NPBool>(value, false);
      default:
        // No X display, no element object, no service manager.
        return NPERR_GENERIC_ERROR;
    }
  } catch (...) {
    return NPERR_GENERIC_ERROR;
  }
}

NPError setValue(NPP instance, NPPVariable variable, void* value) {
  InstanceRecord* record = host().instanceFor(instance);
  if (!record) return NPERR_INVALID_INSTANCE_ERROR;
  switch (variable) {
    // The boolean travels as the pointer value itself.
    case NPPVpluginWindowBool:
      record->windowless = value == nullptr;
      return NPERR_NO_ERROR;
    case NPPVpluginTransparentBool:
      record->transparent = value != nullptr;
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

void invalidateRect(NPP, NPRect*) {}

void invalidateRegion(NPP, NPRegion) {}

void forceRedraw(NPP) {}

void pushPopupsEnabledState(NPP, NPBool) {}

void popPopupsEnabledState(NPP) {}

NPError getValueForURL(NPP, NPNURLVariable, const char*, char** value, uint32_t* len) {
  if (value) *value = nullptr;
  if (len) *len = 0;
  return NPERR_GENERIC_ERROR;
}

NPError setValueForURL(NPP, NPNURLVariable, const char*, const char*, uint32_t) {
  return NPERR_GENERIC_ERROR;
}

NPError getAuthenticationInfo(NPP, const char*, const char*, int32_t, const char*, const char*,
                              char** username, uint32_t* ulen, char** password, uint32_t* plen) {
  if (username) *username = nullptr;
  if (ulen) *ulen = 0;
  if (password) *password = nullptr;
  if (plen) *plen = 0;
  return NPERR_GENERIC_ERROR;
}

uint32_t scheduleTimer(NPP, uint32_t, NPBool, void (*)(NPP, uint32_t)) {
  return 0;  // no event loop: no timer was scheduled
}

void unscheduleTimer(NPP, uint32_t) {}

NPError popUpContextMenu(NPP, NPMenu*) { return NPERR_GENERIC_ERROR; }

NPBool convertPoint(NPP, double, double, NPCoordinateSpace, double*, double*, NPCoordinateSpace) {
  return false;
}

NPBool handleEvent(NPP, void*, NPBool) { return false; }

NPBool unfocusInstance(NPP, NPFocusDirection) { return false; }

void urlRedirectResponse(NPP, void*, NPBool) {}

NPError initAsyncSurface(NPP, NPSize*, NPImageFormat, void*, NPAsyncSurface*) {
  return NPERR_GENERIC_ERROR;
}

NPError finalizeAsyncSurface(NPP, NPAsyncSurface*) { return NPERR_GENERIC_ERROR; }

void setCurrentAsyncSurface(NPP, NPAsyncSurface*, NPRect*) {}

}  // namespace

void fillBrowserFunctions(NPNetscapeFuncs& t) {
  t.geturl = getURL;
  t.posturl = postURL;
  t.requestread = requestRead;
  t.newstream = newStream;
  t.write = write;
  t.destroystream = destroyStream;
  t.status = status;
  t.uagent = userAgent;
  t.memalloc = memAlloc;
  t.memfree = memFree;
  t.memflush = memFlush;
  t.reloadplugins = reloadPlugins;
  t.getJavaEnv = getJavaEnv;
  t.getJavaPeer = getJavaPeer;
  t.geturlnotify = getURLNotify;
  t.posturlnotify = postURLNotify;
  t.getvalue = getValue;
  t.setvalue = setValue;
  t.invalidaterect = invalidateRect;
  t.invalidateregion = invalidateRegion;
  t.forceredraw = forceRedraw;
  t.pushpopupsenabledstate = pushPopupsEnabledState;
  t.poppopupsenabledstate = popPopupsEnabledState;
  t.getvalueforurl = getValueForURL;
  t.setvalueforurl = setValueForURL;
  t.getauthenticationinfo = getAuthenticationInfo;
  t.scheduletimer = scheduleTimer;
  t.unscheduletimer = unscheduleTimer;
  t.popupcontextmenu = popUpContextMenu;
  t.convertpoint = convertPoint;
  t.handleevent = handleEvent;
  t.unfocusinstance = unfocusInstance;
  t.urlredirectresponse = urlRedirectResponse;
  t.initasyncsurface = initAsyncSurface;
  t.finalizeasyncsurface = finalizeAsyncSurface;
  t.setcurrentasyncsurface = setCurrentAsyncSurface;
}

}  // namespace testbrowser
