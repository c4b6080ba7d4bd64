// One embedded object of a plug-in's MIME type, driven through the plug-in
// table as a browser drives it.
#include "host/host_state.h"
#include "host/test_browser.h"

namespace testbrowser {

namespace {
// A stand-in for a native window id: non-null, never dereferenced.
void* const kNativeWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(0x4a00001));
}  // namespace

Instance::Instance(Library& library, const std::string& mimeType)
    : m_library(library), m_mimeType(mimeType), m_record(new InstanceRecord()) {
  m_record->library = &library;
  m_npp.pdata = nullptr;
  m_npp.ndata = m_record.get();
  HostState::get().addInstance(m_record.get());
  auto newp = m_library.pluginFuncs().newp;
  if (!newp) {
    m_newError = NPERR_INVALID_FUNCTABLE_ERROR;
    return;
  }
  // The attributes of the embedding element, as a browser passes them.
  char typeName[] = "type";
  char* argn[] = {typeName};
  char* argv[] = {&m_mimeType[0]};
  m_newError = callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] {
    return newp(&m_mimeType[0], &m_npp, NP_EMBED, 1, argn, argv, nullptr);
  });
}

Instance::~Instance() {
  HostState& host = HostState::get();
  // A browser does not destroy an instance whose NPP_New failed.
  auto destroy = m_library.pluginFuncs().destroy;
  if (m_newError == NPERR_NO_ERROR && destroy) {
    NPSavedData* saved = nullptr;
    callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return destroy(&m_npp, &saved); });
    // Saved data is the plug-in's host memory, handed to the browser; this
    // browser has no later page to hand it to.
    if (saved) {
      if (saved->buf) host.memory.release(saved->buf);
      host.memory.release(saved);
    }
  }
  host.release(m_scriptable);
  host.removeInstance(m_record.get());
}

NPError Instance::newError() const { return m_newError; }

NPP Instance::npp() { return &m_npp; }

NPError Instance::setWindow(bool withNativeHandle) {
  auto setwindow = m_library.pluginFuncs().setwindow;
  if (!setwindow) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The record lives as long as the instance: plug-ins keep its address.
  m_window.window = withNativeHandle ? kNativeWindow : nullptr;
  m_window.x = 0;
  m_window.y = 0;
  m_window.width = 640;
  m_window.height = 480;
  m_window.clipRect.top = 0;
  m_window.clipRect.left = 0;
  m_window.clipRect.bottom = 480;
  m_window.clipRect.right = 640;
  m_window.type = withNativeHandle ? NPWindowTypeWindow : NPWindowTypeDrawable;
  return callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return setwindow(&m_npp, &m_window); });
}

NPObject* Instance::scriptable() {
  if (m_scriptable) return m_scriptable;
  auto getvalue = m_library.pluginFuncs().getvalue;
  if (!getvalue || m_newError != NPERR_NO_ERROR) return nullptr;
  NPObject* object = nullptr;
  NPError error = callPlugin<NPError>(
      NPERR_GENERIC_ERROR, [&] { return getvalue(&m_npp, NPPVpluginScriptableNPObject, &object); });
  // No object, or an error: the next request asks again.
  if (error == NPERR_NO_ERROR) m_scriptable = object;
  return m_scriptable;
}

bool Instance::windowless() const { return m_record->windowless; }

std::string Instance::stringValue(NPPVariable variable, NPError* error) {
  auto getvalue = m_library.pluginFuncs().getvalue;
  NPError result = NPERR_INVALID_FUNCTABLE_ERROR;
  const char* text = nullptr;
  if (getvalue) {
    result =
        callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return getvalue(&m_npp, variable, &text); });
  }
  if (error) *error = result;
  return result == NPERR_NO_ERROR && text ? std::string(text) : std::string();
}

}  // namespace testbrowser
