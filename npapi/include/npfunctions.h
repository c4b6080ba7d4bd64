/* The two function tables that bind a plug-in to its browser, and the
 * library entry points that exchange them. The tables only ever grow at the
 * end; a reader learns which entries a table has from its size field (an
 * entry at offset O is present when size >= O + sizeof(void*)). */
#ifndef npfunctions_h_
#define npfunctions_h_

#include "npapi.h"
#include "npruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Plug-in functions, called by the browser ------------------------ */

typedef NPError (*NP_LOADDS NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode,
                                            int16_t argc, char* argn[], char* argv[],
                                            NPSavedData* saved);
typedef NPError (*NP_LOADDS NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NP_LOADDS NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NP_LOADDS NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream,
                                                  NPBool seekable, uint16_t* stype);
typedef NPError (*NP_LOADDS NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream,
                                                      NPReason reason);
typedef int32_t (*NP_LOADDS NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NP_LOADDS NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset,
                                              int32_t len, void* buffer);
typedef void (*NP_LOADDS NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream,
                                                  const char* fname);
typedef void (*NP_LOADDS NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NP_LOADDS NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NP_LOADDS NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason,
                                               void* notifyData);
/* Any NPObject* handed out through getvalue is retained for the caller. */
typedef NPError (*NP_LOADDS NPP_GetValueProcPtr)(NPP instance, NPPVariable variable,
                                                 void* ret_value);
typedef NPError (*NP_LOADDS NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPBool (*NP_LOADDS NPP_GotFocusPtr)(NPP instance, NPFocusDirection direction);
typedef void (*NP_LOADDS NPP_LostFocusPtr)(NPP instance);
typedef void (*NP_LOADDS NPP_URLRedirectNotifyPtr)(NPP instance, const char* url, int32_t status,
                                                   void* notifyData);
typedef NPError (*NP_LOADDS NPP_ClearSiteDataPtr)(const char* site, uint64_t flags,
                                                  uint64_t maxAge);
typedef char** (*NP_LOADDS NPP_GetSitesWithDataPtr)(void);
typedef void (*NP_LOADDS NPP_DidCompositePtr)(NPP instance);

typedef struct _NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
  NPP_GotFocusPtr gotfocus;
  NPP_LostFocusPtr lostfocus;
  NPP_URLRedirectNotifyPtr urlredirectnotify;
  NPP_ClearSiteDataPtr clearsitedata;
  NPP_GetSitesWithDataPtr getsiteswithdata;
  NPP_DidCompositePtr didComposite;
} NPPluginFuncs;

/* ---- Browser functions, called by the plug-in ------------------------ */

typedef NPError (*NP_LOADDS NPN_GetValueProcPtr)(NPP instance, NPNVariable variable,
                                                 void* ret_value);
typedef NPError (*NP_LOADDS NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef NPError (*NP_LOADDS NPN_GetURLNotifyProcPtr)(NPP instance, const char* url,
                                                     const char* window, void* notifyData);
typedef NPError (*NP_LOADDS NPN_PostURLNotifyProcPtr)(NPP instance, const char* url,
                                                      const char* window, uint32_t len,
                                                      const char* buf, NPBool file,
                                                      void* notifyData);
typedef NPError (*NP_LOADDS NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NP_LOADDS NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window,
                                                uint32_t len, const char* buf, NPBool file);
typedef NPError (*NP_LOADDS NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NP_LOADDS NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window,
                                                  NPStream** stream);
typedef int32_t (*NP_LOADDS NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len,
                                              void* buffer);
typedef NPError (*NP_LOADDS NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream,
                                                      NPReason reason);
typedef void (*NP_LOADDS NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NP_LOADDS NPN_UserAgentProcPtr)(NPP instance);
typedef void* (*NP_LOADDS NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NP_LOADDS NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NP_LOADDS NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NP_LOADDS NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NP_LOADDS NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NP_LOADDS NPN_GetJavaPeerProcPtr)(NPP instance);
typedef void (*NP_LOADDS NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NP_LOADDS NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NP_LOADDS NPN_ForceRedrawProcPtr)(NPP instance);
typedef NPIdentifier (*NP_LOADDS NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NP_LOADDS NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                          NPIdentifier* identifiers);
typedef NPIdentifier (*NP_LOADDS NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NP_LOADDS NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
typedef NPUTF8* (*NP_LOADDS NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NP_LOADDS NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NP_LOADDS NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NP_LOADDS NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NP_LOADDS NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NP_LOADDS NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                            const NPVariant* args, uint32_t argCount,
                                            NPVariant* result);
typedef bool (*NP_LOADDS NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                                   uint32_t argCount, NPVariant* result);
typedef bool (*NP_LOADDS NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script,
                                              NPVariant* result);
typedef bool (*NP_LOADDS NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                                 NPVariant* result);
typedef bool (*NP_LOADDS NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                                 const NPVariant* value);
typedef bool (*NP_LOADDS NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj,
                                                    NPIdentifier propertyName);
typedef bool (*NP_LOADDS NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NP_LOADDS NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef void (*NP_LOADDS NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NP_LOADDS NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
typedef void (*NP_LOADDS NPN_PushPopupsEnabledStateProcPtr)(NPP npp, NPBool enabled);
typedef void (*NP_LOADDS NPN_PopPopupsEnabledStateProcPtr)(NPP npp);
typedef bool (*NP_LOADDS NPN_EnumerateProcPtr)(NPP npp, NPObject* obj, NPIdentifier** identifier,
                                               uint32_t* count);
typedef void (*NP_LOADDS NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*),
                                                           void* userData);
typedef bool (*NP_LOADDS NPN_ConstructProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                               uint32_t argCount, NPVariant* result);
typedef NPError (*NP_LOADDS NPN_GetValueForURLPtr)(NPP npp, NPNURLVariable variable,
                                                   const char* url, char** value, uint32_t* len);
typedef NPError (*NP_LOADDS NPN_SetValueForURLPtr)(NPP npp, NPNURLVariable variable,
                                                   const char* url, const char* value,
                                                   uint32_t len);
typedef NPError (*NP_LOADDS NPN_GetAuthenticationInfoPtr)(NPP npp, const char* protocol,
                                                          const char* host, int32_t port,
                                                          const char* scheme, const char* realm,
                                                          char** username, uint32_t* ulen,
                                                          char** password, uint32_t* plen);
typedef uint32_t (*NP_LOADDS NPN_ScheduleTimerPtr)(NPP instance, uint32_t interval, NPBool repeat,
                                                   void (*timerFunc)(NPP npp, uint32_t timerID));
typedef void (*NP_LOADDS NPN_UnscheduleTimerPtr)(NPP instance, uint32_t timerID);
typedef NPError (*NP_LOADDS NPN_PopUpContextMenuPtr)(NPP instance, NPMenu* menu);
typedef NPBool (*NP_LOADDS NPN_ConvertPointPtr)(NPP instance, double sourceX, double sourceY,
                                                NPCoordinateSpace sourceSpace, double* destX,
                                                double* destY, NPCoordinateSpace destSpace);
typedef NPBool (*NP_LOADDS NPN_HandleEventPtr)(NPP instance, void* event, NPBool handled);
typedef NPBool (*NP_LOADDS NPN_UnfocusInstancePtr)(NPP instance, NPFocusDirection direction);
typedef void (*NP_LOADDS NPN_URLRedirectResponsePtr)(NPP instance, void* notifyData, NPBool allow);
typedef NPError (*NP_LOADDS NPN_InitAsyncSurfacePtr)(NPP instance, NPSize* size,
                                                     NPImageFormat format, void* initData,
                                                     NPAsyncSurface* surface);
typedef NPError (*NP_LOADDS NPN_FinalizeAsyncSurfacePtr)(NPP instance, NPAsyncSurface* surface);
typedef void (*NP_LOADDS NPN_SetCurrentAsyncSurfacePtr)(NPP instance, NPAsyncSurface* surface,
                                                        NPRect* changed);

typedef struct _NPNetscapeFuncs {
  uint16_t size;
  uint16_t version; /* major << 8 | minor */
  NPN_GetURLProcPtr geturl;
  NPN_PostURLProcPtr posturl;
  NPN_RequestReadProcPtr requestread;
  NPN_NewStreamProcPtr newstream;
  NPN_WriteProcPtr write;
  NPN_DestroyStreamProcPtr destroystream;
  NPN_StatusProcPtr status;
  NPN_UserAgentProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  NPN_ReloadPluginsProcPtr reloadplugins;
  NPN_GetJavaEnvProcPtr getJavaEnv;
  NPN_GetJavaPeerProcPtr getJavaPeer;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_InvalidateRegionProcPtr invalidateregion;
  NPN_ForceRedrawProcPtr forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_GetIntIdentifierProcPtr getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  NPN_IntFromIdentifierProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_EvaluateProcPtr evaluate;
  NPN_GetPropertyProcPtr getproperty;
  NPN_SetPropertyProcPtr setproperty;
  NPN_RemovePropertyProcPtr removeproperty;
  NPN_HasPropertyProcPtr hasproperty;
  NPN_HasMethodProcPtr hasmethod;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  NPN_SetExceptionProcPtr setexception;
  NPN_PushPopupsEnabledStateProcPtr pushpopupsenabledstate;
  NPN_PopPopupsEnabledStateProcPtr poppopupsenabledstate;
  NPN_EnumerateProcPtr enumerate;
  NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;
  NPN_ConstructProcPtr construct;
  NPN_GetValueForURLPtr getvalueforurl;
  NPN_SetValueForURLPtr setvalueforurl;
  NPN_GetAuthenticationInfoPtr getauthenticationinfo;
  NPN_ScheduleTimerPtr scheduletimer;
  NPN_UnscheduleTimerPtr unscheduletimer;
  NPN_PopUpContextMenuPtr popupcontextmenu;
  NPN_ConvertPointPtr convertpoint;
  NPN_HandleEventPtr handleevent;
  NPN_UnfocusInstancePtr unfocusinstance;
  NPN_URLRedirectResponsePtr urlredirectresponse;
  NPN_InitAsyncSurfacePtr initasyncsurface;
  NPN_FinalizeAsyncSurfacePtr finalizeasyncsurface;
  NPN_SetCurrentAsyncSurfacePtr setcurrentasyncsurface;
} NPNetscapeFuncs;

/* ---- Library entry points ------------------------------------------- */
/* Windows and macOS hand the plug-in table over in NP_GetEntryPoints and pass
 * only the browser's table to NP_Initialize; other Unix hosts pass both
 * tables to NP_Initialize and ask NP_GetValue for the name and description.
 * On i686 Windows the OSCALL entries are stdcall (_NP_Initialize@4). */

#if defined(XP_WIN)
typedef NPError(OSCALL* NP_GetEntryPointsFunc)(NPPluginFuncs*);
NPError OSCALL NP_GetEntryPoints(NPPluginFuncs* pFuncs);
typedef NPError(OSCALL* NP_InitializeFunc)(NPNetscapeFuncs*);
NPError OSCALL NP_Initialize(NPNetscapeFuncs* bFuncs);
typedef NPError(OSCALL* NP_ShutdownFunc)(void);
NPError OSCALL NP_Shutdown(void);
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
const char* NP_GetMIMEDescription(void);
#endif /* XP_WIN */

#if defined(XP_MACOSX)
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs*);
NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* pFuncs);
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs*);
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs);
typedef NPError (*NP_ShutdownFunc)(void);
NP_EXPORT(NPError) NP_Shutdown(void);
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
NP_EXPORT(const char*) NP_GetMIMEDescription(void);
typedef NPError (*NP_GetValueFunc)(void*, NPPVariable, void*);
NP_EXPORT(NPError) NP_GetValue(void* future, NPPVariable aVariable, void* aValue);
#endif /* XP_MACOSX */

#if defined(XP_UNIX) && !defined(XP_MACOSX)
typedef char* (*NP_GetPluginVersionFunc)(void);
NP_EXPORT(char*) NP_GetPluginVersion(void);
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
NP_EXPORT(const char*) NP_GetMIMEDescription(void);
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs*, NPPluginFuncs*);
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs);
typedef NPError (*NP_ShutdownFunc)(void);
NP_EXPORT(NPError) NP_Shutdown(void);
/* future is the instance when there is one; without one the plug-in answers
 * for the library as a whole. */
typedef NPError (*NP_GetValueFunc)(void*, NPPVariable, void*);
NP_EXPORT(NPError) NP_GetValue(void* future, NPPVariable aVariable, void* aValue);
#endif /* XP_UNIX */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* npfunctions_h_ */
