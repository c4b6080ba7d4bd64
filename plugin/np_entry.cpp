// The exported entry points. Which ones exist, and how NP_Initialize binds
// the tables, is the platform's (plugin/platform.h):
//   Linux    NP_Initialize(host, plugin), NP_Shutdown, NP_GetValue, NP_GetMIMEDescription
//   macOS    NP_GetEntryPoints, NP_Initialize(host), NP_Shutdown, NP_GetValue,
//            NP_GetMIMEDescription; the first two log their names
//   Windows  NP_GetEntryPoints, NP_Initialize(host), NP_Shutdown
#include <npapi.h>
#include <npfunctions.h>

#include "plugin/cplugin.h"
#include "plugin/log.h"
#include "plugin/npn_gate.h"
#include "plugin/npp_gate.h"
#include "plugin/platform.h"

#ifndef OSCALL
#define OSCALL
#endif

namespace {

// The entries every platform fills; event and setvalue differ per platform.
void fillPluginFunctions(NPPluginFuncs* pluginFuncs) {
  pluginFuncs->version = kPluginFuncsVersion;
  pluginFuncs->newp = NPP_New;
  pluginFuncs->destroy = NPP_Destroy;
  pluginFuncs->setwindow = NPP_SetWindow;
  pluginFuncs->newstream = NPP_NewStream;
  pluginFuncs->destroystream = NPP_DestroyStream;
  pluginFuncs->asfile = NPP_StreamAsFile;
  pluginFuncs->writeready = NPP_WriteReady;
  pluginFuncs->write = NPP_Write;
  pluginFuncs->print = NPP_Print;
  pluginFuncs->urlnotify = NPP_URLNotify;
  pluginFuncs->javaClass = nullptr;
  pluginFuncs->getvalue = NPP_GetValue;
}

NPError checkHost(const NPNetscapeFuncs* hostFuncs) {
  if (hostFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  if ((hostFuncs->version >> 8) != 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // A table that ends before the scripting entries cannot serve this
  // library; copying it would read past the browser's table.
  if (hostFuncs->size < kHostFuncsMinimumSize) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return NPERR_NO_ERROR;
}

}  // namespace

#if KV_HAS_NP_GETENTRYPOINTS
extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);

extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
#if defined(KV_PLATFORM_MACOS)
  __loginf("NP_GetEntryPoints");
#endif
  // Nothing is written into a table too small to hold every entry up to
  // setvalue; its size field stays as the browser set it.
  if (pluginFuncs == nullptr || pluginFuncs->size < kPluginFuncsSize) {
    return NPERR_INVALID_FUNCTABLE_ERROR;
  }
  fillPluginFunctions(pluginFuncs);
  pluginFuncs->event = NPP_HandleEvent;
  pluginFuncs->setvalue = NPP_SetValue;
  return NPERR_NO_ERROR;
}
#endif

#if KV_INITIALIZE_TWO_TABLES
extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_Initialize(NPNetscapeFuncs* hostFuncs,
                                                        NPPluginFuncs* pluginFuncs) {
  // Both tables are checked before either is touched.
  NPError error = checkHost(hostFuncs);
  if (error != NPERR_NO_ERROR) return error;
  if (pluginFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  copyHostFunctions(hostFuncs);
  pluginFuncs->size = kPluginFuncsSize;
  fillPluginFunctions(pluginFuncs);
  pluginFuncs->event = nullptr;
  // setvalue is not written: the size above ends right after it.
  return NPERR_NO_ERROR;
}
#else
#if defined(KV_PLATFORM_MACOS) && !defined(XP_MACOSX)
// The macOS entry set built on another Unix: the headers declare the
// two-table NP_Initialize there, so the one-table form takes its symbol name
// from an assembler label.
extern "C" KV_ENTRY_EXPORT NPError
NP_Initialize_hostTable(NPNetscapeFuncs* hostFuncs) __asm__("NP_Initialize");
#define KV_NP_INITIALIZE NP_Initialize_hostTable
#else
#define KV_NP_INITIALIZE NP_Initialize
#endif

extern "C" KV_ENTRY_EXPORT NPError OSCALL KV_NP_INITIALIZE(NPNetscapeFuncs* hostFuncs) {
#if defined(KV_PLATFORM_MACOS)
  __loginf("NP_Initialize");
#endif
  NPError error = checkHost(hostFuncs);
  if (error == NPERR_NO_ERROR) copyHostFunctions(hostFuncs);
  return error;
}
#endif

extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_Shutdown() { return NPERR_NO_ERROR; }

#if KV_HAS_NP_GETVALUE
// The first argument is taken as the instance: asked without one, the
// answer is NPERR_INVALID_INSTANCE_ERROR and the browser shows the file name.
extern "C" KV_ENTRY_EXPORT NPError NP_GetValue(void* future, NPPVariable variable, void* value) {
  return NPP_GetValue(static_cast<NPP>(future), variable, value);
}

extern "C" KV_ENTRY_EXPORT const char* NP_GetMIMEDescription() {
  return CPlugin::GetMIMEDescription();
}
#endif
