// The plug-in functions. Every one guards against a missing instance and an
// instance without CPlugin before it forwards, and none lets a C++
// exception escape into the browser.
#include "plugin/npp_gate.h"

#include <new>

#include "plugin/cplugin.h"
#include "plugin/log.h"

namespace {

CPlugin* pluginOf(NPP instance) { return static_cast<CPlugin*>(instance->pdata); }

}  // namespace

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    CPlugin* plugin = new (std::nothrow) CPlugin(instance);
    if (plugin == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
    instance->pdata = plugin;
    return NPERR_NO_ERROR;
  } catch (...) {
    __logerr("NPP_New: instance could not be created");
    return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = pluginOf(instance);
  if (plugin == nullptr) return NPERR_NO_ERROR;
  try {
    plugin->shut();
    delete plugin;
  } catch (...) {
    __logerr("NPP_Destroy: instance teardown failed");
  }
  // The private data is left as it is: the browser discards the instance.
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = pluginOf(instance);
  if (window == nullptr || plugin == nullptr) return NPERR_GENERIC_ERROR;
  if (!plugin->isInitialized() && window->window != nullptr) plugin->init(window);
  return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  return NPERR_NO_ERROR;
}

NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  return NPERR_NO_ERROR;
}

int32_t NPP_WriteReady(NPP instance, NPStream*) {
  if (instance == nullptr) return 2;
  return 0x0FFFFFFF;
}

int32_t NPP_Write(NPP instance, NPStream*, int32_t, int32_t len, void*) {
  if (instance == nullptr) return 2;
  return len;  // accepted and dropped
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

void NPP_Print(NPP, NPPrint*) {}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

int16_t NPP_HandleEvent(NPP instance, void* event) {
  if (instance == nullptr) return 0;
  CPlugin* plugin = pluginOf(instance);
  if (plugin == nullptr) return 0;
  return plugin->handleEvent(event);
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = pluginOf(instance);
  if (plugin == nullptr || value == nullptr) return NPERR_GENERIC_ERROR;
  try {
    switch (variable) {
      case NPPVpluginNameString:
        *static_cast<const char**>(value) = CPlugin::GetNameString();
        return NPERR_NO_ERROR;
      case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = CPlugin::GetPluginDescriptionString();
        return NPERR_NO_ERROR;
      case NPPVpluginScriptableNPObject:
        *static_cast<NPObject**>(value) = plugin->GetScriptableObject();
        return NPERR_NO_ERROR;
      default:
        return NPERR_GENERIC_ERROR;
    }
  } catch (...) {
    __logerr("NPP_GetValue: request %d failed", static_cast<int>(variable));
    return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_SetValue(NPP instance, NPNVariable, void*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  return NPERR_NO_ERROR;
}
