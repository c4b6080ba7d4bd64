/* The NPAPI plug-in interface: instance, stream, window and print records,
 * the variable selectors of NPP_GetValue/NPN_GetValue, the error codes, and
 * the NPP_* and NPN_* functions. The layouts are the published binary
 * interface; npapi/abi/abi.tsv holds the measured facts they are checked
 * against for each target.
 *
 * Platform symbols: XP_WIN comes from _WIN32 and XP_MACOSX from Apple's
 * compiler; XP_UNIX is never derived and must come from the build (on Linux
 * it changes NPWindow, NPEvent and the selectors' ABI mask). MOZ_X11 selects
 * the X11 forms of NPEvent, NPRegion and NPSetWindowCallbackStruct. */
#ifndef npapi_h_
#define npapi_h_

#include "nptypes.h"

#if defined(_WIN32)
#include <windef.h>
#ifndef XP_WIN
#define XP_WIN 1
#endif
#endif

/* Also when the build defines XP_UNIX on macOS: the Mac forms (no ws_info,
 * NP_GetEntryPoints with a one-table NP_Initialize) are what a Mac browser
 * expects. */
#if defined(__APPLE__) || defined(__APPLE_CC__)
#ifndef XP_MACOSX
#define XP_MACOSX 1
#endif
#endif

#if defined(XP_MACOSX) && defined(__LP64__)
/* 64-bit Mac hosts offer neither QuickDraw nor Carbon events. */
#define NP_NO_QUICKDRAW
#define NP_NO_CARBON
#endif

#if defined(XP_UNIX)
#include <stdio.h> /* FILE in NPPrintCallbackStruct */
#if defined(MOZ_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif
#endif

/* Interface version this header describes: major 0, minor 29. */
#define NP_VERSION_MAJOR 0
#define NP_VERSION_MINOR 29

/* Calling-convention decorations. NP_LOADDS mattered only on OS/2; OSCALL
 * makes the Windows entry points stdcall (visible on i686 only). */
#if defined(__OS2__)
#define NP_LOADDS _System
#else
#define NP_LOADDS
#endif

#if defined(XP_WIN)
#define OSCALL WINAPI
#else
#define OSCALL
#endif

#if defined(XP_UNIX) || defined(XP_MACOSX)
#if defined(__GNUC__) && ((__GNUC__ >= 4) || (__GNUC__ == 3 && __GNUC_MINOR__ >= 3))
#define NP_VISIBILITY_DEFAULT __attribute__((visibility("default")))
#else
#define NP_VISIBILITY_DEFAULT
#endif
/* Keeps an entry point exported when everything else is built hidden. */
#define NP_EXPORT(T) NP_VISIBILITY_DEFAULT T
#endif

/* Version-resource string indices (Windows version block). */
#define NP_INFO_ProductVersion 1
#define NP_INFO_MIMEType 2
#define NP_INFO_FileOpenName 3
#define NP_INFO_FileExtents 4
#define NP_INFO_FileDescription 5
#define NP_INFO_ProductName 6
#define NP_INFO_CompanyName 7
#define NP_INFO_FileVersion 8
#define NP_INFO_InternalName 9
#define NP_INFO_LegalCopyright 10
#define NP_INFO_OriginalFilename 11

/* ---- Basic types ---------------------------------------------------- */

typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;

/* One plug-in instance: pdata is the plug-in's, ndata the browser's. */
typedef struct _NPP {
  void* pdata;
  void* ndata;
} NPP_t;

typedef NPP_t* NPP;

typedef struct _NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  /* Set only by hosts of minor version NPVERS_HAS_RESPONSE_HEADERS or later. */
  const char* headers;
} NPStream;

typedef struct _NPByteRange {
  int32_t offset; /* negative: counted from the end of the stream */
  uint32_t length;
  struct _NPByteRange* next;
} NPByteRange;

typedef struct _NPSavedData {
  int32_t len;
  void* buf;
} NPSavedData;

typedef struct _NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
} NPRect;

typedef struct _NPSize {
  int32_t width;
  int32_t height;
} NPSize;

typedef enum { NPFocusNext = 0, NPFocusPrevious = 1 } NPFocusDirection;

typedef enum { NPImageFormatBGRA32 = 0x1, NPImageFormatBGRX32 = 0x2 } NPImageFormat;

typedef struct _NPAsyncSurface {
  uint32_t version;
  NPSize size;
  NPImageFormat format;
  union {
    struct {
      uint32_t stride;
      void* data;
    } bitmap;
#if defined(XP_WIN)
    HANDLE sharedHandle;
#endif
  };
} NPAsyncSurface;

/* Return values of NPP_HandleEvent. */
#define kNPEventNotHandled 0
#define kNPEventHandled 1
#define kNPEventStartIME 2

#if defined(XP_UNIX)
/* Types of the ws_info record a Unix host passes with NPP_SetWindow/NPP_Print. */
#define NP_SETWINDOW 1
#define NP_PRINT 2

typedef struct {
  int32_t type;
} NPAnyCallbackStruct;

typedef struct {
  int32_t type;
#if defined(MOZ_X11)
  Display* display;
  Visual* visual;
  Colormap colormap;
  unsigned int depth;
#endif
} NPSetWindowCallbackStruct;

typedef struct {
  int32_t type;
  FILE* fp;
} NPPrintCallbackStruct;
#endif /* XP_UNIX */

typedef enum {
  /* Keeps the enumeration non-empty whatever the platform leaves out. */
  NPDrawingModelDUMMY = 0,
#if defined(XP_MACOSX)
#ifndef NP_NO_QUICKDRAW
  NPDrawingModelQuickDraw = 0,
#endif
  NPDrawingModelCoreGraphics = 1,
  NPDrawingModelOpenGL = 2,
  NPDrawingModelCoreAnimation = 3,
  NPDrawingModelInvalidatingCoreAnimation = 4,
#endif
#if defined(XP_WIN)
  NPDrawingModelSyncWin = 5,
#endif
#if defined(MOZ_X11)
  NPDrawingModelSyncX = 6,
#endif
  NPDrawingModelAsyncBitmapSurface = 7,
#if defined(XP_WIN)
  NPDrawingModelAsyncWindowsDXGISurface = 8,
#endif
} NPDrawingModel;

#if defined(XP_MACOSX)
typedef enum {
#ifndef NP_NO_CARBON
  NPEventModelCarbon = 0,
#endif
  NPEventModelCocoa = 1
} NPEventModel;
#endif

/* GCC 3 changed the C++ ABI; Unix hosts tell the two apart by this bit in the
 * selectors that hand out C++ (XPCOM) objects. */
#define NP_ABI_GCC3_MASK 0x10000000
#if defined(XP_MACOSX)
#define NP_ABI_MACHO_MASK 0x01000000
#endif

#if defined(XP_UNIX) && defined(__GNUC__) && (__GNUC__ >= 3)
#if defined(XP_MACOSX)
#define NP_ABI_MASK (NP_ABI_GCC3_MASK | NP_ABI_MACHO_MASK)
#else
#define NP_ABI_MASK NP_ABI_GCC3_MASK
#endif
#elif defined(XP_MACOSX)
#define NP_ABI_MASK NP_ABI_MACHO_MASK
#else
#define NP_ABI_MASK 0
#endif

/* What the browser asks of the plug-in (NPP_GetValue, NP_GetValue). */
typedef enum {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString,
  NPPVpluginWindowBool,
  NPPVpluginTransparentBool,
  NPPVjavaClass,
  NPPVpluginWindowSize,
  NPPVpluginTimerInterval,
  NPPVpluginScriptableInstance = (10 | NP_ABI_MASK),
  NPPVpluginScriptableIID = 11,
  NPPVjavascriptPushCallerBool = 12,
  NPPVpluginKeepLibraryInMemory = 13,
  NPPVpluginNeedsXEmbed = 14,
  /* From minor version 14 (npruntime scripting). */
  NPPVpluginScriptableNPObject = 15,
  /* From minor version 15. */
  NPPVformValue = 16,
  NPPVpluginUrlRequestsDisplayedBool = 17,
  NPPVpluginWantsAllNetworkStreams = 18,
  NPPVpluginNativeAccessibleAtkPlugId = 19,
  NPPVpluginCancelSrcStream = 20,
  NPPVsupportsAdvancedKeyHandling = 21,
  NPPVpluginUsesDOMForCursorBool = 22,
  NPPVpluginDrawingModel = 1000,
#if defined(XP_MACOSX)
  NPPVpluginEventModel = 1001,
  NPPVpluginCoreAnimationLayer = 1003,
#endif
  NPPVpluginIsPlayingAudio = 4000,
} NPPVariable;

/* What the plug-in asks of the browser (NPN_GetValue). */
typedef enum {
  NPNVxDisplay = 1,
  NPNVxtAppContext,
  NPNVnetscapeWindow,
  NPNVjavascriptEnabledBool,
  NPNVasdEnabledBool,
  NPNVisOfflineBool,
  NPNVserviceManager = (10 | NP_ABI_MASK),
  NPNVDOMElement = (11 | NP_ABI_MASK),
  NPNVDOMWindow = (12 | NP_ABI_MASK),
  NPNVToolkit = (13 | NP_ABI_MASK),
  NPNVSupportsXEmbedBool = 14,
  /* The page's window object, a new reference for the caller. */
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
  NPNVSupportsWindowless = 17,
  NPNVprivateModeBool = 18,
  NPNVsupportsAdvancedKeyHandling = 21,
  NPNVdocumentOrigin = 22,
  NPNVCSSZoomFactor = 23,
  NPNVpluginDrawingModel = 1000,
#if defined(XP_MACOSX)
  NPNVcontentsScaleFactor = 1001,
#ifndef NP_NO_QUICKDRAW
  NPNVsupportsQuickDrawBool = 2000,
#endif
  NPNVsupportsCoreGraphicsBool = 2001,
  NPNVsupportsOpenGLBool = 2002,
  NPNVsupportsCoreAnimationBool = 2003,
  NPNVsupportsInvalidatingCoreAnimationBool = 2004,
#endif
  NPNVsupportsAsyncBitmapSurfaceBool = 2007,
#if defined(XP_WIN)
  NPNVsupportsAsyncWindowsDXGISurfaceBool = 2008,
  NPNVpreferredDXGIAdapter = 2009,
#endif
#if defined(XP_MACOSX)
#ifndef NP_NO_CARBON
  NPNVsupportsCarbonBool = 3000,
#endif
  NPNVsupportsCocoaBool = 3001,
  NPNVsupportsUpdatedCocoaTextInputBool = 3002,
#endif
  NPNVmuteAudioBool = 4000,
} NPNVariable;

typedef enum { NPNURLVCookie = 501, NPNURLVProxy } NPNURLVariable;

/* Answers to NPNVToolkit. */
typedef enum { NPNVGtk12 = 1, NPNVGtk2 } NPNToolkitType;

typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable } NPWindowType;

typedef struct _NPWindow {
  void* window; /* native handle, or the drawable of a windowless instance */
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
#if defined(XP_UNIX) && !defined(XP_MACOSX)
  void* ws_info; /* an NPSetWindowCallbackStruct */
#endif
  NPWindowType type;
} NPWindow;

typedef struct _NPImageExpose {
  char* data;
  int32_t stride;
  int32_t depth;
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPSize dataSize;
  float translateX;
  float translateY;
  float scaleX;
  float scaleY;
} NPImageExpose;

typedef struct _NPFullPrint {
  NPBool pluginPrinted;
  NPBool printOne;
  void* platformPrint;
} NPFullPrint;

typedef struct _NPEmbedPrint {
  NPWindow window;
  void* platformPrint;
} NPEmbedPrint;

typedef struct _NPPrint {
  uint16_t mode; /* NP_FULL or NP_EMBED */
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
} NPPrint;

#if defined(XP_WIN)
typedef struct _NPEvent {
  uint16_t event;
  uintptr_t wParam;
  uintptr_t lParam;
} NPEvent;
#elif defined(XP_UNIX) && defined(MOZ_X11)
typedef XEvent NPEvent;
#else
typedef void* NPEvent;
#endif

#if defined(XP_WIN)
typedef HRGN NPRegion;
#elif defined(XP_UNIX) && defined(MOZ_X11)
typedef Region NPRegion;
#else
typedef void* NPRegion;
#endif

typedef void* NPMenu;

typedef enum {
  NPCoordinateSpacePlugin = 1,
  NPCoordinateSpaceWindow,
  NPCoordinateSpaceFlippedWindow,
  NPCoordinateSpaceScreen,
  NPCoordinateSpaceFlippedScreen
} NPCoordinateSpace;

/* ---- Values ---------------------------------------------------------- */

/* NPP_New modes. */
#define NP_EMBED 1
#define NP_FULL 2

/* Stream types chosen in NPP_NewStream. */
#define NP_NORMAL 1
#define NP_SEEK 2
#define NP_ASFILE 3
#define NP_ASFILEONLY 4

#define NP_MAXREADY (((unsigned)(~0) << 1) >> 1)

/* NPP_ClearSiteData flags. */
#define NP_CLEAR_ALL 0
#define NP_CLEAR_CACHE (1 << 0)

#define NPERR_BASE 0
#define NPERR_NO_ERROR (NPERR_BASE + 0)
#define NPERR_GENERIC_ERROR (NPERR_BASE + 1)
#define NPERR_INVALID_INSTANCE_ERROR (NPERR_BASE + 2)
#define NPERR_INVALID_FUNCTABLE_ERROR (NPERR_BASE + 3)
#define NPERR_MODULE_LOAD_FAILED_ERROR (NPERR_BASE + 4)
#define NPERR_OUT_OF_MEMORY_ERROR (NPERR_BASE + 5)
#define NPERR_INVALID_PLUGIN_ERROR (NPERR_BASE + 6)
#define NPERR_INVALID_PLUGIN_DIR_ERROR (NPERR_BASE + 7)
#define NPERR_INCOMPATIBLE_VERSION_ERROR (NPERR_BASE + 8)
#define NPERR_INVALID_PARAM (NPERR_BASE + 9)
#define NPERR_INVALID_URL (NPERR_BASE + 10)
#define NPERR_FILE_NOT_FOUND (NPERR_BASE + 11)
#define NPERR_NO_DATA (NPERR_BASE + 12)
#define NPERR_STREAM_NOT_SEEKABLE (NPERR_BASE + 13)
#define NPERR_TIME_RANGE_NOT_SUPPORTED (NPERR_BASE + 14)
#define NPERR_MALFORMED_SITE (NPERR_BASE + 15)

#define NPRES_BASE 0
#define NPRES_DONE (NPRES_BASE + 0)
#define NPRES_NETWORK_ERR (NPRES_BASE + 1)
#define NPRES_USER_BREAK (NPRES_BASE + 2)

/* The host minor version from which a feature is present. */
#define NPVERS_HAS_STREAMOUTPUT 8
#define NPVERS_HAS_NOTIFICATION 9
#define NPVERS_HAS_LIVECONNECT 9
#define NPVERS_68K_HAS_LIVECONNECT 11
#define NPVERS_HAS_WINDOWLESS 11
#define NPVERS_HAS_XPCONNECT_SCRIPTING 13
#define NPVERS_HAS_NPRUNTIME_SCRIPTING 14
#define NPVERS_HAS_FORM_VALUES 15
#define NPVERS_HAS_POPUPS_ENABLED_STATE 16
#define NPVERS_HAS_RESPONSE_HEADERS 17
#define NPVERS_HAS_NPOBJECT_ENUM 18
#define NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL 19
#define NPVERS_HAS_ALL_NETWORK_STREAMS 20
#define NPVERS_HAS_URL_AND_AUTH_INFO 21
#define NPVERS_HAS_PRIVATE_MODE 22
#define NPVERS_MACOSX_HAS_COCOA_EVENTS 23
#define NPVERS_HAS_ADVANCED_KEY_HANDLING 25
#define NPVERS_HAS_URL_REDIRECT_HANDLING 26
#define NPVERS_HAS_CLEAR_SITE_DATA 27

/* ---- Functions ------------------------------------------------------- */

#ifdef __cplusplus
extern "C" {
#endif

/* Written by the plug-in, called by the browser through NPPluginFuncs. */
#if defined(XP_UNIX)
const char* NPP_GetMIMEDescription(void);
#endif
NPError NP_LOADDS NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                          char* argn[], char* argv[], NPSavedData* saved);
NPError NP_LOADDS NPP_Destroy(NPP instance, NPSavedData** save);
NPError NP_LOADDS NPP_SetWindow(NPP instance, NPWindow* window);
NPError NP_LOADDS NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                uint16_t* stype);
NPError NP_LOADDS NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
int32_t NP_LOADDS NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NP_LOADDS NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                            void* buffer);
void NP_LOADDS NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
void NP_LOADDS NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NP_LOADDS NPP_HandleEvent(NPP instance, void* event);
void NP_LOADDS NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError NP_LOADDS NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NP_LOADDS NPP_SetValue(NPP instance, NPNVariable variable, void* value);
NPBool NP_LOADDS NPP_GotFocus(NPP instance, NPFocusDirection direction);
void NP_LOADDS NPP_LostFocus(NPP instance);
void NP_LOADDS NPP_URLRedirectNotify(NPP instance, const char* url, int32_t status,
                                     void* notifyData);
NPError NP_LOADDS NPP_ClearSiteData(const char* site, uint64_t flags, uint64_t maxAge);
char** NP_LOADDS NPP_GetSitesWithData(void);
void NP_LOADDS NPP_DidComposite(NPP instance);

/* Provided by the browser through NPNetscapeFuncs. */
void NP_LOADDS NPN_Version(int* plugin_major, int* plugin_minor, int* netscape_major,
                           int* netscape_minor);
NPError NP_LOADDS NPN_GetURLNotify(NPP instance, const char* url, const char* target,
                                   void* notifyData);
NPError NP_LOADDS NPN_GetURL(NPP instance, const char* url, const char* target);
NPError NP_LOADDS NPN_PostURLNotify(NPP instance, const char* url, const char* target, uint32_t len,
                                    const char* buf, NPBool file, void* notifyData);
NPError NP_LOADDS NPN_PostURL(NPP instance, const char* url, const char* target, uint32_t len,
                              const char* buf, NPBool file);
NPError NP_LOADDS NPN_RequestRead(NPStream* stream, NPByteRange* rangeList);
NPError NP_LOADDS NPN_NewStream(NPP instance, NPMIMEType type, const char* target,
                                NPStream** stream);
int32_t NP_LOADDS NPN_Write(NPP instance, NPStream* stream, int32_t len, void* buffer);
NPError NP_LOADDS NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NP_LOADDS NPN_Status(NPP instance, const char* message);
const char* NP_LOADDS NPN_UserAgent(NPP instance);
void* NP_LOADDS NPN_MemAlloc(uint32_t size);
void NP_LOADDS NPN_MemFree(void* ptr);
uint32_t NP_LOADDS NPN_MemFlush(uint32_t size);
void NP_LOADDS NPN_ReloadPlugins(NPBool reloadPages);
NPError NP_LOADDS NPN_GetValue(NPP instance, NPNVariable variable, void* value);
NPError NP_LOADDS NPN_SetValue(NPP instance, NPPVariable variable, void* value);
void NP_LOADDS NPN_InvalidateRect(NPP instance, NPRect* invalidRect);
void NP_LOADDS NPN_InvalidateRegion(NPP instance, NPRegion invalidRegion);
void NP_LOADDS NPN_ForceRedraw(NPP instance);
void NP_LOADDS NPN_PushPopupsEnabledState(NPP instance, NPBool enabled);
void NP_LOADDS NPN_PopPopupsEnabledState(NPP instance);
void NP_LOADDS NPN_PluginThreadAsyncCall(NPP instance, void (*func)(void*), void* userData);
NPError NP_LOADDS NPN_GetValueForURL(NPP instance, NPNURLVariable variable, const char* url,
                                     char** value, uint32_t* len);
NPError NP_LOADDS NPN_SetValueForURL(NPP instance, NPNURLVariable variable, const char* url,
                                     const char* value, uint32_t len);
NPError NP_LOADDS NPN_GetAuthenticationInfo(NPP instance, const char* protocol, const char* host,
                                            int32_t port, const char* scheme, const char* realm,
                                            char** username, uint32_t* ulen, char** password,
                                            uint32_t* plen);
uint32_t NP_LOADDS NPN_ScheduleTimer(NPP instance, uint32_t interval, NPBool repeat,
                                     void (*timerFunc)(NPP npp, uint32_t timerID));
void NP_LOADDS NPN_UnscheduleTimer(NPP instance, uint32_t timerID);
NPError NP_LOADDS NPN_PopUpContextMenu(NPP instance, NPMenu* menu);
NPBool NP_LOADDS NPN_ConvertPoint(NPP instance, double sourceX, double sourceY,
                                  NPCoordinateSpace sourceSpace, double* destX, double* destY,
                                  NPCoordinateSpace destSpace);
NPBool NP_LOADDS NPN_HandleEvent(NPP instance, void* event, NPBool handled);
NPBool NP_LOADDS NPN_UnfocusInstance(NPP instance, NPFocusDirection direction);
void NP_LOADDS NPN_URLRedirectResponse(NPP instance, void* notifyData, NPBool allow);
NPError NP_LOADDS NPN_InitAsyncSurface(NPP instance, NPSize* size, NPImageFormat format,
                                       void* initData, NPAsyncSurface* surface);
NPError NP_LOADDS NPN_FinalizeAsyncSurface(NPP instance, NPAsyncSurface* surface);
void NP_LOADDS NPN_SetCurrentAsyncSurface(NPP instance, NPAsyncSurface* surface, NPRect* changed);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* npapi_h_ */
