#include "plugin/cplugin.h"

#include "plugin/browser_thread_calls.h"
#include "plugin/log.h"
#include "plugin/scriptable_plugin_object_class.h"

CPlugin::CPlugin(NPP instance) : m_instance(instance) {
  BrowserThreadCalls::instanceCreated(m_instance);
  NPObject* window = nullptr;
  NPError error = NPN_GetValue(m_instance, NPNVWindowNPObject, &window);
  if (error != NPERR_NO_ERROR) {
    // Whatever the host may have left in `window` is not a reference we
    // were given: keep nothing, so there is nothing to release.
    __logerr("Failed to get window object, error =  %d", static_cast<int>(error));
    return;
  }
  m_windowObject = window;
  NPN_SetValue(m_instance, NPPVpluginWindowBool, nullptr);
}

CPlugin::~CPlugin() {
  // First: the top object may outlive the instance, and nothing may be
  // queued for an instance the browser has destroyed.
  BrowserThreadCalls::instanceDestroyed(m_instance);
  if (m_scriptableObject != nullptr) NPN_ReleaseObject(m_scriptableObject);
  if (m_windowObject != nullptr) NPN_ReleaseObject(m_windowObject);
}

bool CPlugin::init(NPWindow* window) {
  if (window == nullptr) return false;
  m_window = window;
  m_initialized = true;
  return true;
}

void CPlugin::shut() { m_initialized = false; }

int16_t CPlugin::handleEvent(void*) { return 0; }

NPObject* CPlugin::GetScriptableObject() {
  if (m_scriptableObject == nullptr) {
    m_scriptableObject = NPN_CreateObject(m_instance, &sScriptablePluginObject_NPClass);
  }
  if (m_scriptableObject == nullptr) return nullptr;
  return NPN_RetainObject(m_scriptableObject);
}

NPObject* CPlugin::windowObjectOf(NPP instance) {
  if (instance == nullptr || instance->pdata == nullptr) return nullptr;
  return static_cast<CPlugin*>(instance->pdata)->windowObject();
}
