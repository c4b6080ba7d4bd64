// The exported entry points. Which ones exist, and how NP_Initialize binds
// the tables, is the platform's (plugin/platform.h):
//   Linux    NP_Initialize(host, plugin), NP_Shutdown, NP_GetValue, NP_GetMIMEDescription
//   macOS    NP_GetEntryPoints, NP_Initialize(host), NP_Shutdown, NP_GetValue,
//            NP_GetMIMEDescription; the first two log their names. Built on
//            another Unix, its NP_Initialize also fills a plug-in table
//            handed as a second argument, as a Unix browser expects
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
namespace {

NPError fillEntryPointTable(NPPluginFuncs* pluginFuncs) {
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

}  // namespace

extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);

extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
#if defined(KV_PLATFORM_MACOS)
  __loginf("NP_GetEntryPoints");
#endif
  return fillEntryPointTable(pluginFuncs);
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
#if defined(KV_PLATFORM_MACOS) && defined(XP_UNIX) && !defined(XP_MACOSX)
// The macOS entry set built on another Unix, where a browser calls
// NP_Initialize(host, plugin) and then uses the plug-in table at once: left
// empty, the browser jumps to address 0. The table is filled here as
// NP_GetEntryPoints fills it; a caller with one table passes null.
extern "C" KV_ENTRY_EXPORT NPError NP_Initialize(NPNetscapeFuncs* hostFuncs,
                                                 NPPluginFuncs* pluginFuncs) {
  __loginf("NP_Initialize");
  NPError error = checkHost(hostFuncs);
  if (error != NPERR_NO_ERROR) return error;
  if (pluginFuncs != nullptr) {
    error = fillEntryPointTable(pluginFuncs);
    if (error != NPERR_NO_ERROR) return error;
  }
  copyHostFunctions(hostFuncs);
  return NPERR_NO_ERROR;
}
#else
extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_Initialize(NPNetscapeFuncs* hostFuncs) {
#if defined(KV_PLATFORM_MACOS)
  __loginf("NP_Initialize");
#endif
  NPError error = checkHost(hostFuncs);
  if (error == NPERR_NO_ERROR) copyHostFunctions(hostFuncs);
  return error;
}
#endif
#endif

extern "C" KV_ENTRY_EXPORT NPError OSCALL NP_Shutdown() { return NPERR_NO_ERROR; }

#if KV_HAS_NP_GETVALUE
// A Unix browser asks for the name and the description without an instance
// while it scans its plug-in folders, and drops a library that refuses. Every
// other question needs an instance, as NPP_GetValue answers it.
extern "C" KV_ENTRY_EXPORT NPError NP_GetValue(void* future, NPPVariable variable, void* value) {
  if (future == nullptr && value != nullptr) {
    if (variable == NPPVpluginNameString) {
      *static_cast<const char**>(value) = CPlugin::GetNameString();
      return NPERR_NO_ERROR;
    }
    if (variable == NPPVpluginDescriptionString) {
      *static_cast<const char**>(value) = CPlugin::GetPluginDescriptionString();
      return NPERR_NO_ERROR;
    }
  }
  return NPP_GetValue(static_cast<NPP>(future), variable, value);
}

extern "C" KV_ENTRY_EXPORT const char* NP_GetMIMEDescription() {
  return CPlugin::GetMIMEDescription();
}
#endif
